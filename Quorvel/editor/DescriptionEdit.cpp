/*
 * Keeps a plain-text editor and the model's item description in step. Typing writes the
 * description through the model. A model change rewrites the editor, and m_showing keeps that
 * rewrite from counting as typing.
 */
#include "editor/DescriptionEdit.h"

#include "editor/EditorControls.h"
#include "editor/EditorModel.h"
#include "platform/DisplayText.h"

DescriptionEdit::DescriptionEdit(EditorModel &model, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_model(model)
{
    setAccessibleName(QStringLiteral("Description"));
    setFont(EditorControls::font(EditorControls::TextStyle::subheadline));
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    // At least four lines tall; sizeHint asks for six.
    setMinimumHeight(fontMetrics().lineSpacing() * 4);
    showItem();
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // setPlainText inside showItem also emits textChanged; without this guard, showing an
        // absent description would store it as empty text.
        if (m_showing)
            return;
        const QString text = toPlainText();
        m_model.edit([&text](Sprint &s) { s.description = text; });
    });
    connect(&m_model, &EditorModel::sprintChanged, this, &DescriptionEdit::showItem);
}

QSize DescriptionEdit::sizeHint() const
{
    return QSize(QPlainTextEdit::sizeHint().width(), fontMetrics().lineSpacing() * 6);
}

void DescriptionEdit::showItem()
{
    // Shown without direction controls; the item keeps its text until the user types.
    const QString text = displayText(m_model.sprint().description.value_or(QString()));
    // Unchanged text is left alone, so sprintChanged after the user's own typing does not reset
    // the text or move the cursor.
    if (text == toPlainText())
        return;
    // Showing the item is no edit of it.
    m_showing = true;
    setPlainText(text);
    moveCursor(QTextCursor::End);
    m_showing = false;
}
