#include "editor/sectionEvenementView.h"

#include "kit/Palette.h"
#include "editor/EditorControls.h"
#include "editor/EditorIcons.h"
#include "editor/EditorModel.h"
#include "platform/DisplayText.h"
#include "service/QuorvelAPI.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

sectionEvenementView::sectionEvenementView(EditorModel &model, const QString &sectionTitle, bool isSearchable,
                                           QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_box = new SectionBox(sectionTitle, this);
    outer->addWidget(m_box);

    m_title = new QLineEdit(this);
    m_title->setPlaceholderText(QStringLiteral("Titre"));
    m_title->setAccessibleName(QStringLiteral("Titre"));
    m_title->setFrame(false);
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont titleFont = EditorControls::font(EditorControls::TextStyle::title2);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // textEdited, not textChanged: only the user's typing changes the item.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString &text) { m_model.typeTitle(text); });
    m_box->rows()->addWidget(m_title);

    auto *row = new QHBoxLayout;
    if (isSearchable) {
        m_search = new QPushButton(this);
        m_search->setIcon(EditorIcons::symbol(QStringLiteral("magnifyingglass"), Palette::white()));
        m_search->setIconSize(QSize(16, 16));
        m_search->setAccessibleName(QStringLiteral("Rechercher un projet"));
        m_search->setToolTip(m_search->accessibleName());
        EditorControls::makeProminent(m_search, Palette::yellow());
        connect(m_search, &QPushButton::clicked, this,
                [this] { m_model.setChangeProject(!m_model.changeProject()); });
        row->addWidget(m_search, 0, Qt::AlignVCenter);
    }
    auto *labels = new QVBoxLayout;
    labels->setSpacing(2);
    m_projectLine = new QLabel(this);
    m_projectLine->setTextFormat(Qt::PlainText);
    m_projectLine->setWordWrap(true);
    m_projectLine->setAccessibleName(QStringLiteral("Projet"));
    m_rateCardLine = new QLabel(this);
    m_rateCardLine->setTextFormat(Qt::PlainText);
    m_rateCardLine->setWordWrap(true);
    m_rateCardLine->setAccessibleName(QStringLiteral("Rate card"));
    QFont bold = m_rateCardLine->font();
    bold.setBold(true);
    m_rateCardLine->setFont(bold);
    labels->addWidget(m_projectLine);
    labels->addWidget(m_rateCardLine);
    row->addLayout(labels, 1);
    m_box->rows()->addLayout(row);

    connect(&m_model, &EditorModel::sprintChanged, this, &sectionEvenementView::showItem);
    connect(&m_model, &EditorModel::rateCardsChanged, this, &sectionEvenementView::currentProjectLabels);
    // The look-ups answer from the caches; a missed label shows once the
    // client has fetched it.
    QuorvelAPI &client = m_model.client();
    for (auto signal : {&QuorvelAPI::projectsChanged, &QuorvelAPI::sprintsChanged, &QuorvelAPI::usersChanged,
                        &QuorvelAPI::labelsChanged})
        connect(&client, signal, this, &sectionEvenementView::currentProjectLabels);
    showItem();
}

void sectionEvenementView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The user can type the title at once, once the sheet has settled.
    QTimer::singleShot(100, m_title, [title = m_title] { title->setFocus(Qt::OtherFocusReason); });
}

void sectionEvenementView::showItem()
{
    // Shown without direction controls and bounded: a field holding a title
    // of millions of characters takes seconds to show. The item keeps its
    // whole title until the user types; what the user typed is the title,
    // and stays in the field as typed.
    const QString &stored = m_model.sprint().title;
    if (stored != m_model.typedTitle()) {
        const QString title = displayExcerpt(stored);
        if (m_title->text() != title) {
            m_title->setText(title);
            // A title cut short is read from its start, not from its "…".
            if (stored.size() > maxShownText)
                m_title->setCursorPosition(0);
        }
    }
    currentProjectLabels();
}

void sectionEvenementView::currentProjectLabels()
{
    QuorvelAPI &client = m_model.client();
    // An item without a proposal is named by its project, as one whose
    // proposal is "0": the chooser leaves the proposal out when it files the
    // item under a project, and the line must then name that project.
    Sprint item = m_model.sprint();
    if (!item.proposal_id)
        item.proposal_id = QStringLiteral("0");
    std::optional<QString> first;
    std::optional<QString> second;
    if (const auto project = client.projectTitle(item)) {
        first = project;
        second = client.rateCardLabel(item);
    } else {
        first = client.proposalTitle(item);
    }
    m_projectLine->setText(displayExcerpt(first.value_or(QString())));
    m_projectLine->setVisible(first.has_value());
    m_rateCardLine->setText(displayExcerpt(second.value_or(QString())));
    m_rateCardLine->setVisible(second.has_value());
}

QStringList sectionEvenementView::labelLines() const
{
    QStringList lines;
    if (m_projectLine->isVisibleTo(this))
        lines.append(m_projectLine->text());
    if (m_rateCardLine->isVisibleTo(this))
        lines.append(m_rateCardLine->text());
    return lines;
}
