/*
 * Builds the "Recherche dans Quorvel" section around a ProjectChooser it owns: the segmented
 * picker and the reload button drive the chooser, and the chooser's signals rebuild the project
 * column, rebuild the rate-card column or remark the chosen rows. Rate cards come from the model's
 * rateCardsChanged, not from the chooser. Each rebuild deletes every row of its column and creates
 * new ones, and then calls showMarks so the marks follow the chooser's current selection. The
 * constructor calls appear only after every connection is made, so whatever the chooser announces
 * on appearing reaches the columns.
 */
#include "editor/sectionChangeProjectView.h"

#include "kit/Palette.h"
#include "editor/EditorControls.h"
#include "editor/EditorIcons.h"
#include "editor/EditorModel.h"
#include "editor/EditorRules.h"
#include "editor/ProjectChooser.h"
#include "platform/DisplayText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Empties a column: takeAt(0) returns null once the layout is empty, which ends the loop; each row
// widget is deleted along with its layout item, so no stale row stays a child of the column.
void clearRows(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// Gives the host widget a top-aligned vertical layout with 2-pixel margins and 5 pixels between
// rows.
QVBoxLayout *column(QWidget *host)
{
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(5);
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

} // namespace

sectionChangeProjectView::sectionChangeProjectView(EditorModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_chooser(new ProjectChooser(model, this))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *box = new SectionBox(QStringLiteral("Recherche dans Quorvel"), this);
    outer->addWidget(box);

    auto *top = new QHBoxLayout;
    QList<QPair<int, QString>> segments;
    // One segment per entity type, in the order allCases gives, with the entity's value as the
    // segment's id; the picked lambda casts that id back to EntityType.
    for (const EntityType e : Entity::allCases())
        segments.append({int(e), EditorRules::entityLabel(e)});
    m_picker = new SegmentedPicker(QStringLiteral("Entité"), segments, this);
    connect(m_picker, &SegmentedPicker::picked, this, [this](int value) { m_chooser->setEntity(EntityType(value)); });
    top->addWidget(m_picker, 1);
    m_refresh = new QToolButton(this);
    m_refresh->setAutoRaise(true);
    m_refresh->setIcon(EditorIcons::symbol(QStringLiteral("arrow.counterclockwise.square.fill"), Palette::blue()));
    m_refresh->setIconSize(QSize(22, 22));
    m_refresh->setAccessibleName(QStringLiteral("Recharger les projets"));
    m_refresh->setToolTip(m_refresh->accessibleName());
    connect(m_refresh, &QToolButton::clicked, m_chooser, &ProjectChooser::refreshProjects);
    top->addWidget(m_refresh);
    box->rows()->addLayout(top);

    // Each column stands at the top, as tall as its rows at its width. The
    // row of columns is not aligned itself: an aligned layout takes the height
    // its columns ask for at no width in particular, and a column given less
    // width than it asks for would lose the last lines of its rows.
    auto *lists = new QHBoxLayout;
    m_projectColumn = new QWidget(this);
    m_projectColumn->setAccessibleName(QStringLiteral("Projets"));
    m_projectRows = column(m_projectColumn);
    m_rateCardColumn = new QWidget(this);
    m_rateCardColumn->setAccessibleName(QStringLiteral("Rate cards"));
    m_rateCardRows = column(m_rateCardColumn);
    lists->addWidget(m_projectColumn, 1, Qt::AlignTop);
    lists->addWidget(m_rateCardColumn, 1, Qt::AlignTop);
    box->rows()->addLayout(lists);

    // Keeps the picker on the chooser's entity when the chooser itself changes it, and not only
    // when the user picks.
    connect(m_chooser, &ProjectChooser::entityChanged, this,
            [this] { m_picker->setCurrent(int(m_chooser->entity())); });
    connect(m_chooser, &ProjectChooser::projectsChanged, this, &sectionChangeProjectView::showProjects);
    connect(m_chooser, &ProjectChooser::selectionChanged, this, &sectionChangeProjectView::showMarks);
    connect(&m_model, &EditorModel::rateCardsChanged, this, &sectionChangeProjectView::showRateCards);

    m_picker->setCurrent(int(m_chooser->entity()));
    showRateCards();
    // Called last, once every signal above is connected.
    m_chooser->appear();
}

void sectionChangeProjectView::showProjects()
{
    clearRows(m_projectRows);
    for (const Project &p : m_chooser->projects()) {
        auto *row = new ChoiceRow(p.id, p.title, Palette::orange(), m_projectColumn);
        // With the chooser as the connection's context, the click stops reaching the lambda once
        // the chooser is gone; the row's id is captured by value.
        connect(row, &ChoiceRow::clicked, m_chooser, [this, id = p.id] { m_chooser->tapProject(id); });
        m_projectRows->addWidget(row);
        // A widget added to a layout after its parent is shown stays hidden until shown.
        row->show();
    }
    showMarks();
}

void sectionChangeProjectView::showRateCards()
{
    clearRows(m_rateCardRows);
    // Each group gives one bold wrapped heading, then that category's cards, all in the one right
    // column.
    for (const ProjectChooser::CardGroup &group : ProjectChooser::groupRateCards(m_model.rateCards())) {
        auto *heading = new QLabel(m_rateCardColumn);
        heading->setTextFormat(Qt::PlainText);
        heading->setWordWrap(true);
        heading->setText(displayExcerpt(group.category));
        heading->setFont(EditorControls::font(EditorControls::TextStyle::headline));
        m_rateCardRows->addWidget(heading);
        heading->show();
        for (const ProjectRateCard &card : group.cards) {
            auto *row = new ChoiceRow(card.id, card.rateCardRowLabel, Palette::purple(), m_rateCardColumn);
            connect(row, &ChoiceRow::clicked, m_chooser, [this, id = card.id] { m_chooser->tapRateCard(id); });
            m_rateCardRows->addWidget(row);
            row->show();
        }
    }
    showMarks();
}

void sectionChangeProjectView::showMarks()
{
    // A row is marked only when its id equals the chooser's selected project; any other row, or
    // every row when nothing is selected, is unmarked.
    for (ChoiceRow *row : projectRows())
        row->setMarked(m_chooser->selectedProject() == row->id());
    for (ChoiceRow *row : rateCardRows())
        row->setMarked(m_chooser->selectedRateCard() == row->id());
}

QList<ChoiceRow *> sectionChangeProjectView::projectRows() const
{
    // Only ChoiceRow children are counted, so the rate-card headings, which are QLabels, never
    // appear in rateCardRows.
    return m_projectColumn->findChildren<ChoiceRow *>(Qt::FindDirectChildrenOnly);
}

QList<ChoiceRow *> sectionChangeProjectView::rateCardRows() const
{
    return m_rateCardColumn->findChildren<ChoiceRow *>(Qt::FindDirectChildrenOnly);
}

QStringList sectionChangeProjectView::categoryHeadings() const
{
    QStringList out;
    // Walks the layout rather than the children, so headings come in the order they are shown;
    // qobject_cast skips every ChoiceRow.
    for (int i = 0; i < m_rateCardRows->count(); ++i) {
        if (auto *label = qobject_cast<QLabel *>(m_rateCardRows->itemAt(i)->widget()))
            out.append(label->text());
    }
    return out;
}
