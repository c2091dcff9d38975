#pragma once

#include <QString>
#include <QWidget>

class EditorModel;
class QCheckBox;
class QDateEdit;
class QFormLayout;
class QTimeEdit;

// "Date et Heure": the item's day, and either its start and end hours or,
// for an item without hours, the switch that gives it hours. Moving the start
// brings the end back to the start's day.
class sectionDateView : public QWidget
{
    Q_OBJECT

public:
    explicit sectionDateView(EditorModel &model, QWidget *parent = nullptr);

    QDateEdit *datePicker() const { return m_date; }
    QCheckBox *undefinedToggle() const { return m_undefined; }
    QTimeEdit *startPicker() const { return m_start; }
    QTimeEdit *endPicker() const { return m_end; }

private:
    void showItem();
    void syncEndDate();
    QString startKey() const;

    EditorModel &m_model;
    QDateEdit *m_date;
    QFormLayout *m_form;
    QCheckBox *m_undefined;
    QTimeEdit *m_start;
    QTimeEdit *m_end;
    QString m_lastStart;
};
