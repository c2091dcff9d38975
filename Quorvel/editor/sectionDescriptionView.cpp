/*
 * Puts a DescriptionEdit, built on the shared model, in the "Description" section box; the editor
 * itself reads and writes the item's text.
 */
#include "editor/sectionDescriptionView.h"

#include "editor/DescriptionEdit.h"
#include "editor/EditorControls.h"

#include <QVBoxLayout>

sectionDescriptionView::sectionDescriptionView(EditorModel &model, QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *box = new SectionBox(QStringLiteral("Description"), this);
    outer->addWidget(box);
    m_editor = new DescriptionEdit(model, this);
    box->rows()->addWidget(m_editor);
}
