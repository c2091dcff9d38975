#pragma once

#include "service/User.h"

#include <QWidget>

#include <optional>

class EditorModel;
class QLabel;
class QLineEdit;
class QPushButton;
class SectionBox;

// The first section: the item's title, the button that shows or hides the
// project chooser (work items only), and the names of the item's project and
// rate card, or of its proposal.
class sectionEvenementView : public QWidget
{
    Q_OBJECT

public:
    sectionEvenementView(EditorModel &model, const QString &sectionTitle, bool isSearchable,
                         QWidget *parent = nullptr);

    QLineEdit *titleField() const { return m_title; }
    QPushButton *searchButton() const { return m_search; }
    // The label lines shown, top to bottom.
    QStringList labelLines() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showItem();
    void currentProjectLabels();

    EditorModel &m_model;
    SectionBox *m_box;
    QLineEdit *m_title;
    QPushButton *m_search = nullptr;
    QLabel *m_projectLine;
    QLabel *m_rateCardLine;
};
