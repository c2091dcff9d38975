#pragma once

#include <QPlainTextEdit>

class EditorModel;

// The item's description, as multi-line plain text. An absent description
// shows as empty text and stays absent until the user types; every edit
// stores the text as it stands (an emptied editor stores the empty text).
class DescriptionEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit DescriptionEdit(EditorModel &model, QWidget *parent = nullptr);

    QSize sizeHint() const override;

private:
    void showItem();

    EditorModel &m_model;
    bool m_showing = false;
};
