/*
 * Builds the item editor dialog: a header, a fixed-width scrolling list of sections and a footer
 * chosen by mode, all reading and writing one EditorModel. The sections shown follow
 * EditorRules::sections for the mode, the change-project state and the sign-in state, and are
 * rebuilt when either of the last two changes. Any layout request of the list's content schedules
 * one deferred fitToSections through a zero timer, coalesced by m_fitPending, and fitting only
 * takes effect after the first show. The close button, Escape and the header all go through the
 * header's closeEditor, and report() passes at most one result, remove or cancel to the owner,
 * because it ends the model first.
 */
#include "editor/SprintView.h"

#include "editor/EditorModel.h"
#include "editor/EditorRules.h"
#include "editor/SheetFit.h"
#include "editor/footerResaView.h"
#include "editor/footerView.h"
#include "editor/headerView.h"
#include "editor/sectionChangeProjectView.h"
#include "editor/sectionDateView.h"
#include "editor/sectionDescriptionView.h"
#include "editor/sectionEvenementView.h"
#include "editor/sectionTeamView.h"
#include "editor/sectionVisiosView.h"
#include "platform/GoogleSignIn.h"
#include "service/QuorvelAPI.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// One key combination; eventFilter compares key events against its first entry, saveKeys[0].
const QKeySequence saveKeys(Qt::CTRL | Qt::Key_End);

// The list grows with its sections, from its least height up to what the
// screen leaves; past that it scrolls.
class SectionList : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

    // The width is always listWidth. The height is the larger of the content's own hint and its
    // height at that width, but never below the list's minimum: a hint of 300, a height-for-width
    // of 520 and a minimum of 400 give 520.
    QSize sizeHint() const override
    {
        int content = 0;
        if (const QWidget *w = widget()) {
            // Rows that wrap need more height at the list's own width.
            const int forWidth = w->hasHeightForWidth() ? w->heightForWidth(SprintView::listWidth) : -1;
            content = std::max(w->sizeHint().height(), forWidth);
        }
        return QSize(SprintView::listWidth, std::max(minimumHeight(), content));
    }
};

} // namespace

// The model is a child of the sheet, so it lives as long as the sheet. The three fixed sections
// are created last, and layoutSections puts them in order.
SprintView::SprintView(QuorvelAPI &client, Sprint *sprint, Sprint sprintSave, SprintViewType mode,
                       Callbacks callbacks, QWidget *parent)
    : QDialog(parent)
    , m_mode(mode)
    , m_callbacks(std::move(callbacks))
    , m_model(new EditorModel(client, sprint, std::move(sprintSave), mode, this))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(EditorRules::sectionTitle(mode));
    setAccessibleName(windowTitle());
    connect(m_model, &EditorModel::sprintChanged, this, &SprintView::sprintEdited);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Leaving through the header reports cancel.
    m_header = new headerView(*m_model, [this] { report(m_callbacks.cancel); }, this);
    outer->addWidget(m_header);

    m_list = new SectionList(this);
    m_list->setFrameShape(QFrame::NoFrame);
    // The content widget takes the list's fixed width, so no horizontal scrolling is needed.
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFixedWidth(listWidth);
    m_list->setMinimumHeight(listMinimumHeight);
    m_list->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_list->setAccessibleName(QStringLiteral("Sections"));
    auto *content = new QWidget(m_list);
    m_sections = new QVBoxLayout(content);
    m_sections->setContentsMargins(0, 0, 0, 0);
    m_sections->setSpacing(16);
    // This trailing stretch keeps the sections at the top. layoutSections inserts from index 0, so
    // the stretch always stays last.
    m_sections->addStretch(1);
    m_list->setWidget(content);
    // The sheet follows its sections' height (the chooser, the rate cards).
    content->installEventFilter(this);
    m_listRow = new QHBoxLayout;
    m_listRow->setContentsMargins(20, 0, 20, 20);
    m_listRow->addWidget(m_list);
    // Stretch factor 1 gives the list row all the extra height the sheet gets.
    outer->addLayout(m_listRow, 1);

    const auto result = [this] { report(m_callbacks.result); };
    // A booking has no remove and no save shortcut. Every other mode gets footerView, Ctrl+End and
    // the application-wide filter.
    if (mode == SprintViewType::reservation) {
        m_footerResa = new footerResaView(*m_model, result, this);
        outer->addWidget(m_footerResa);
    } else {
        m_footer = new footerView(*m_model, result, [this] { report(m_callbacks.remove); }, this);
        outer->addWidget(m_footer);
        auto *save = new QShortcut(saveKeys, this);
        connect(save, &QShortcut::activated, m_footer, &footerView::saveSprint);
        // Text fields keep Ctrl+End for themselves; inside this sheet it saves.
        qApp->installEventFilter(this);
    }

    // These three exist for the sheet's whole life. The change-project, visios and description
    // sections come and go in layoutSections.
    m_evenement = new sectionEvenementView(*m_model, EditorRules::sectionTitle(mode), EditorRules::isSearchable(mode),
                                           content);
    m_team = new sectionTeamView(*m_model, EditorRules::isMultiUser(mode), content);
    m_date = new sectionDateView(*m_model, content);
    connect(m_model, &EditorModel::changeProjectChanged, this, &SprintView::layoutSections);
    connect(m_model, &EditorModel::signedInChanged, this, &SprintView::layoutSections);
    // Called once here, so the sheet opens with its sections in place.
    layoutSections();
}

// The model is still alive here: the sheet's children are deleted only after this body runs.
SprintView::~SprintView()
{
    // Late answers of the sections' requests find the sheet gone.
    m_model->end();
}

void SprintView::setCalendarApi(const QUrl &base)
{
    m_model->setCalendarApi(base);
}

// Each optional section is created when wanted and missing, and deleted when shown but no longer
// wanted. Its QPointer then becomes null, which sections() drops.
void SprintView::layoutSections()
{
    const QList<EditorRules::Section> wanted =
        EditorRules::sections(m_mode, m_model->changeProject(), m_model->isSignedIn());
    QWidget *content = m_list->widget();
    using Section = EditorRules::Section;

    // The chooser starts afresh each time it is shown.
    if (wanted.contains(Section::changeProject) && !m_changeProject)
        m_changeProject = new sectionChangeProjectView(*m_model, content);
    else if (!wanted.contains(Section::changeProject) && m_changeProject)
        delete m_changeProject.data();
    if (wanted.contains(Section::visios) && !m_visios)
        m_visios = new sectionVisiosView(*m_model, content);
    else if (!wanted.contains(Section::visios) && m_visios)
        delete m_visios.data();
    if (wanted.contains(Section::description) && !m_description)
        m_description = new sectionDescriptionView(*m_model, content);
    else if (!wanted.contains(Section::description) && m_description)
        delete m_description.data();

    // Every shown section is taken out and put back in rule order. show() is needed because a
    // widget created under an already visible parent stays hidden.
    const QList<QWidget *> order = sections();
    for (QWidget *w : order)
        m_sections->removeWidget(w);
    for (qsizetype i = 0; i < order.size(); ++i) {
        m_sections->insertWidget(int(i), order.at(i));
        order.at(i)->show();
    }
}

// The flag is cleared first, so a layout request made during the fit schedules another one.
void SprintView::fitToSections()
{
    m_fitPending = false;
    // Fits requested before the first show are dropped. showEvent schedules one of its own.
    if (!m_shown)
        return;
    // The list's wish follows its content; the sheet's layout learns of it here.
    m_list->updateGeometry();
    m_listRow->invalidate();
    const QScreen *where = screen();
    if (!where) {
        resize(width(), std::max(sizeHint().height(), minimumSizeHint().height()));
        return;
    }
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    SheetFit::Input input;
    input.area = where->availableGeometry();
    // The window frame's thickness on each side, taken from the difference between the frame
    // rectangle and the client rectangle. With an outer top of 100 and an inner top of 130, the
    // top margin is 30.
    input.frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                           outer.bottom() - inner.bottom());
    input.frameTop = outer.top();
    input.wanted = sizeHint().height();
    // Everything but the list: the sheet's least height minus the list's. A least height of 560
    // with a list minimum of 400 gives 160.
    input.chrome = minimumSizeHint().height() - m_list->minimumHeight();
    input.listMinimum = listMinimumHeight;
    const SheetFit::Result fitted = SheetFit::fit(input);
    // The list's minimum is changed only when SheetFit asks for a different one.
    if (fitted.listMinimum != m_list->minimumHeight()) {
        m_list->setMinimumHeight(fitted.listMinimum);
        layout()->activate(); // the sheet's own least height follows before the resize
    }
    // Only the height changes; the width stays.
    resize(width(), fitted.height);
    // Grown downwards, the sheet moves up rather than hide its footer.
    if (fitted.frameTop != outer.top())
        move(outer.left(), fitted.frameTop);
}

// Order comes from EditorRules. An optional section that does not exist yet gives null, which
// removeAll drops.
QList<QWidget *> SprintView::sections() const
{
    QList<QWidget *> list;
    for (const EditorRules::Section s : EditorRules::sections(m_mode, m_model->changeProject(), m_model->isSignedIn())) {
        switch (s) {
        case EditorRules::Section::evenement:
            list.append(m_evenement);
            break;
        case EditorRules::Section::changeProject:
            list.append(m_changeProject.data());
            break;
        case EditorRules::Section::team:
            list.append(m_team);
            break;
        case EditorRules::Section::visios:
            list.append(m_visios.data());
            break;
        case EditorRules::Section::date:
            list.append(m_date);
            break;
        case EditorRules::Section::description:
            list.append(m_description.data());
            break;
        }
    }
    list.removeAll(nullptr);
    return list;
}

// The setup below runs on the first show only; later shows just pass to QDialog.
void SprintView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // Fitted to the screen once shown, wherever the window system placed it.
    if (!m_fitPending) {
        m_fitPending = true;
        QTimer::singleShot(0, this, &SprintView::fitToSections);
    }
    // Closing right away, without an edit, must not ask anything.
    m_model->takeSavedCopy();
    // The Google session is restored in the background, and its answer is applied whenever it
    // arrives.
    m_team->appear();
    restoreGoogleSession();
}

QCoro::Task<> SprintView::restoreGoogleSession()
{
    // The sheet may be deleted while the restore is pending. The guard stops the model from being
    // touched after that.
    QPointer<SprintView> self(this);
    std::optional<GoogleAccount> account;
    try {
        account = co_await GoogleSignIn::shared().restorePreviousSignIn();
    } catch (...) {
        // No previous sign-in: the plain description stays.
    }
    if (!self)
        co_return;
    if (account)
        m_model->setSignedIn(*account);
}

// Only the first report reaches the owner. The model is ended before the callback, so the callback
// may delete the sheet.
void SprintView::report(const std::function<void()> &callback)
{
    if (m_model->hasEnded())
        return;
    m_model->end();
    if (callback)
        callback(); // may end the sheet: nothing of it is touched afterwards
}

void SprintView::closeEvent(QCloseEvent *event)
{
    // The window's own close button (or a desktop closing its windows) asks
    // like the header's; once the sheet has reported to its owner, the owner
    // closes it as it likes.
    if (!m_model->hasEnded()) {
        // The window stays open, and the header's closeEditor decides what happens next.
        event->ignore();
        m_header->closeEditor();
        return;
    }
    QDialog::closeEvent(event);
}

void SprintView::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // The keypad modifier is masked out. Escape, alone or with Ctrl, goes to the header instead of
    // QDialog's default, which would reject the dialog without a report.
    if (event->key() == Qt::Key_Escape && (mods == Qt::NoModifier || mods == Qt::ControlModifier)) {
        event->accept();
        m_header->closeEditor();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool SprintView::eventFilter(QObject *watched, QEvent *event)
{
    // Layout requests from the list's content, such as a section growing, schedule a single fit
    // for the next turn of the event loop.
    if (watched == m_list->widget() && event->type() == QEvent::LayoutRequest && !m_fitPending) {
        m_fitPending = true;
        QTimer::singleShot(0, this, &SprintView::fitToSections);
    }
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        auto *widget = qobject_cast<QWidget *>(watched);
        // The filter may be installed application-wide, so isAncestorOf limits this to widgets
        // inside this sheet. Ignoring the override and filtering it lets the shortcut match
        // instead of the focused field.
        if (widget && widget != this && isAncestorOf(widget) && key->keyCombination() == saveKeys[0]) {
            // Not taken by the text field: the sheet's save shortcut runs.
            event->ignore();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Null while the section is not shown, because the QPointer clears itself when layoutSections
// deletes it.
sectionChangeProjectView *SprintView::changeProjectSection() const
{
    return m_changeProject;
}

sectionVisiosView *SprintView::visiosSection() const
{
    return m_visios;
}

sectionDescriptionView *SprintView::descriptionSection() const
{
    return m_description;
}
