#pragma once

#include <QWidget>

class DescriptionEdit;
class EditorModel;

// "Description": the item's free text, while no Google account is signed in.
class sectionDescriptionView : public QWidget
{
    Q_OBJECT

public:
    explicit sectionDescriptionView(EditorModel &model, QWidget *parent = nullptr);

    DescriptionEdit *editor() const { return m_editor; }

private:
    DescriptionEdit *m_editor;
};
