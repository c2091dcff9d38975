#include "editor/SprintView.h"

#include "service/QuorvelAPI.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// A minimal sheet until the editor's sections exist: it shows the item and
// offers to leave or to delete, through the same callbacks as the full editor.
SprintView::SprintView(QuorvelAPI &client, Sprint *sprint, Sprint sprintSave, SprintViewType mode,
                       Callbacks callbacks, QWidget *parent)
    : QDialog(parent)
    , m_client(client)
    , m_sprint(sprint)
    , m_sprintSave(std::move(sprintSave))
    , m_mode(mode)
    , m_callbacks(std::move(callbacks))
{
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(this);
    title->setTextFormat(Qt::PlainText);
    title->setText(m_sprint->title);
    layout->addWidget(title);
    auto *buttons = new QDialogButtonBox(this);
    if (m_sprint->id != QStringLiteral("x")) {
        auto *remove = buttons->addButton(QStringLiteral("Supprimer"), QDialogButtonBox::DestructiveRole);
        connect(remove, &QPushButton::clicked, this, [this] {
            if (m_callbacks.remove)
                m_callbacks.remove();
        });
    }
    auto *close = buttons->addButton(QStringLiteral("Fermer"), QDialogButtonBox::RejectRole);
    close->setAccessibleName(QStringLiteral("Fermer"));
    connect(close, &QPushButton::clicked, this, [this] {
        if (m_callbacks.cancel)
            m_callbacks.cancel();
    });
    layout->addWidget(buttons);
}
