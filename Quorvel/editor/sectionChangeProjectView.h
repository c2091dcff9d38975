#pragma once

#include <QWidget>

class ChoiceRow;
class EditorModel;
class ProjectChooser;
class QToolButton;
class QVBoxLayout;
class SegmentedPicker;

// "Recherche dans Quorvel": the entity picker, the reload button, the projects
// of the entity on the left and the chosen project's rate cards, grouped by
// category, on the right. Built afresh each time the sheet shows it.
class sectionChangeProjectView : public QWidget
{
    Q_OBJECT

public:
    explicit sectionChangeProjectView(EditorModel &model, QWidget *parent = nullptr);

    ProjectChooser &chooser() const { return *m_chooser; }
    SegmentedPicker *entityPicker() const { return m_picker; }
    QToolButton *refreshButton() const { return m_refresh; }
    QList<ChoiceRow *> projectRows() const;
    QList<ChoiceRow *> rateCardRows() const;
    // The category headings of the right column, top to bottom.
    QStringList categoryHeadings() const;

private:
    void showProjects();
    void showRateCards();
    void showMarks();

    EditorModel &m_model;
    ProjectChooser *m_chooser;
    SegmentedPicker *m_picker;
    QToolButton *m_refresh;
    QWidget *m_projectColumn;
    QVBoxLayout *m_projectRows;
    QWidget *m_rateCardColumn;
    QVBoxLayout *m_rateCardRows;
};
