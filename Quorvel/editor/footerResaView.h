#pragma once

#include <QWidget>
#include <QCoroTask>

#include <functional>

class EditorModel;
class QPushButton;
struct ReservationCreation;

// The bottom row of the sheet for a vehicle booking: "Ajouter" books the
// vehicle for the item's dates and hours and the person chosen.
class footerResaView : public QWidget
{
    Q_OBJECT

public:
    footerResaView(EditorModel &model, std::function<void()> result, QWidget *parent = nullptr);

    QPushButton *addButton() const { return m_add; }

private:
    QCoro::Task<> createVehicleReservation();
    QCoro::Task<> finishVehicleReservation(ReservationCreation answer);
    void showState();

    EditorModel &m_model;
    std::function<void()> m_result;
    QPushButton *m_add;
};
