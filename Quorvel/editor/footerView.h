#pragma once

#include <QWidget>
#include <QCoroTask>

#include <functional>

class EditorModel;
class QLabel;
class QPushButton;
class SprintSaver;

// The bottom row of the sheet for work items: "Supprimer" for an item the
// service holds, when it was last changed, and the save button ("Ajouter" or
// "Modifier"), which writes the item for each of its people.
class footerView : public QWidget
{
    Q_OBJECT

public:
    footerView(EditorModel &model, std::function<void()> result, std::function<void()> remove,
               QWidget *parent = nullptr);

    // The save button, or its shortcut: nothing while the button is disabled.
    void saveSprint();

    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *saveButton() const { return m_save; }
    QLabel *lastUpdateLabel() const { return m_lastUpdate; }
    SprintSaver &saver() const { return *m_saver; }

private:
    QCoro::Task<> runSave();
    void showItem();

    EditorModel &m_model;
    std::function<void()> m_result;
    std::function<void()> m_remove;
    SprintSaver *m_saver;
    QPushButton *m_delete;
    QLabel *m_lastUpdate;
    QPushButton *m_save;
};
