/*
 * Implements the week grid, which owns the header band and the time grid. Every list, selection
 * and settings change goes through scheduleLayout, which posts a single custom event; event()
 * hands that event to flushLayout, and flushLayout runs applyLayout. applyLayout rebuilds the band
 * first, then the hour height, the geometry and the time grid, and emits layoutApplied. All editor
 * opening and closing goes through setSprintViewType, which opens or closes the sheet. The sheet's
 * callbacks and its finished signal end either the drawn item or the opened item, resetting it to
 * the placeholder. Deletions, moves to the planning and post-it toggles run as tasks that check a
 * QPointer to the grid after every await.
 */
#include "week/DaysGrid.h"

#include "kit/WindowState.h"
#include "editor/SprintView.h"
#include "platform/Alerts.h"
#include "platform/Console.h"
#include "platform/DisplayText.h"
#include "platform/Errors.h"
#include "platform/Settings.h"
#include "platform/Task.h"
#include "service/QuorvelAPI.h"
#include "week/GridModel.h"
#include "week/HeaderBand.h"
#include "week/ScopeDecision.h"
#include "week/TimeGrid.h"
#include "week/WeekOperations.h"
#include "week/WriteReports.h"

#include <QCoreApplication>

#include <algorithm>

using namespace ScopeDecision;

namespace {
// Posted once for all the changes of a turn of the event loop. Posted events
// of normal priority are delivered before the repaint (of low priority) that
// the same changes asked for: the repaint finds the new layout.
const QEvent::Type layoutRequest = static_cast<QEvent::Type>(QEvent::registerEventType());
} // namespace

DaysGrid::DaysGrid(WeekOperations &operations, WindowState &state, QWidget *parent)
    : QWidget(parent)
    , m_operations(operations)
    , m_state(state)
    , m_sprintViewEvent(GridModel::placeholderSprint())
    , m_sprintViewEventUpdate(GridModel::placeholderSprint())
    , m_openedItem(GridModel::placeholderSprint())
{
    setObjectName(QStringLiteral("DaysGrid"));
    setAccessibleName(QStringLiteral("Grille de la semaine"));
    m_band = new HeaderBand(*this, this);
    m_timeGrid = new TimeGrid(*this, this);

    QuorvelAPI &api = client();
    // Each of these signals only asks for a layout. Several changes in one turn of the event loop
    // collapse into one posted event.
    for (auto signal : {&QuorvelAPI::sprintsChanged, &QuorvelAPI::postitsChanged, &QuorvelAPI::reservationsChanged,
                        &QuorvelAPI::selectPeopleChanged, &QuorvelAPI::usersColorsChanged,
                        &QuorvelAPI::projectsChanged, &QuorvelAPI::usersChanged, &QuorvelAPI::labelsChanged})
        connect(&api, signal, this, &DaysGrid::scheduleLayout);
    for (auto signal : {&WindowState::weekDateChanged, &WindowState::postitEnableChanged,
                        &WindowState::checkEnableChanged, &WindowState::carEnableChanged})
        connect(&m_state, signal, this, &DaysGrid::scheduleLayout);
    connect(&Settings::instance(), &Settings::changed, this, [this](const QString &key) {
        // The list is built once, on the first change. Any settings key not in it leaves the
        // layout alone.
        static const QStringList drawn{QLatin1String(Keys::calHours.name), QLatin1String(Keys::hoursOff.name),
                                       QLatin1String(Keys::fontSize.name), QLatin1String(Keys::isStripped.name),
                                       QLatin1String(Keys::userName.name)};
        if (drawn.contains(key))
            scheduleLayout();
    });
}

DaysGrid::~DaysGrid()
{
    // Because closeSheet clears m_sheet before finishing the sheet, the finished handler finds a
    // different sheet and ends no item during destruction.
    closeSheet();
}

QuorvelAPI &DaysGrid::client() const
{
    return m_operations.client();
}

void DaysGrid::setMetrics(double columnWidth, double totalHeight)
{
    // The comparison is exact, so a parent resize that leaves both values unchanged lays out
    // nothing.
    if (columnWidth == m_columnWidth && totalHeight == m_totalHeight)
        return;
    m_columnWidth = columnWidth;
    m_totalHeight = totalHeight;
    // A new size is laid out at once: the window is being drawn at that size.
    applyLayout();
}

void DaysGrid::resizeEvent(QResizeEvent *)
{
    // A resize of the grid's own widget is batched with the other changes rather than laid out at
    // once.
    scheduleLayout();
}

void DaysGrid::scheduleLayout()
{
    if (m_layoutPending)
        return;
    m_layoutPending = true;
    // postEvent takes ownership of the event. The flag keeps at most one request waiting at a
    // time.
    QCoreApplication::postEvent(this, new QEvent(layoutRequest));
}

void DaysGrid::flushLayout()
{
    // After setMetrics has laid out at once, the event still posted finds the flag cleared and
    // does nothing.
    if (m_layoutPending)
        applyLayout();
}

bool DaysGrid::event(QEvent *event)
{
    if (event->type() == layoutRequest) {
        flushLayout();
        return true;
    }
    return QWidget::event(event);
}

void DaysGrid::applyLayout()
{
    // The flag is cleared first, so a change asked for during this layout posts a new request
    // instead of being dropped.
    m_layoutPending = false;
    const VisibleSlots visible = VisibleSlots::stored();
    // The band is rebuilt first because its content height decides how much height the hour rows
    // get.
    m_band->rebuild(m_columnWidth);
    const int bandHeight = m_band->contentHeight();
    m_hourHeight = hourHeightFor(m_totalHeight, bandHeight, visible.count());
    m_geometry = GridGeometry(m_columnWidth, m_hourHeight, visible);
    m_band->setGeometry(0, 0, width(), bandHeight);
    // The rows take the larger of what the band leaves and the geometry's height plus one, rounded
    // up. For example, a total of 560 with a band of 60 leaves 500, but a geometry needing 620
    // gives rows of 621, reaching below the widget's bottom.
    const int rowsHeight = int(std::ceil(std::max(m_totalHeight - bandHeight, m_geometry.gridHeight() + 1)));
    m_timeGrid->setGeometry(0, bandHeight, width(), rowsHeight);
    m_timeGrid->applyLayout();
    Q_EMIT layoutApplied();
}

// ---- the drawn item and the editor ----

void DaysGrid::updateNewEvent(const NewItemSpan &span)
{
    m_sprintViewEvent.setStart(span.start);
    m_sprintViewEvent.setEnd(span.end);
    m_newEventSize = span.height;
    m_timeGrid->updatePreview();
}

void DaysGrid::finishNewEventDrag()
{
    // Released without having drawn anything: there is no item to edit.
    if (GridModel::isPlaceholder(m_sprintViewEvent))
        return;
    // In vehicle mode (carEnable) the drawn item opens as a reservation; otherwise it opens as a
    // creation.
    setSprintViewType(m_state.carEnable() ? SprintViewType::reservation : SprintViewType::creation);
}

void DaysGrid::cancelNewEvent()
{
    // Once the editor shows the drawn item, Escape from the drag no longer removes it.
    if (!m_mode)
        endDrawnItem();
}

void DaysGrid::openItem(const Sprint &item)
{
    // A second tap while an editor is open does not replace the item being edited.
    if (item.isAbsence || m_mode)
        return;
    // The editor changes m_sprintViewEventUpdate through a pointer, while m_openedItem keeps the
    // item as it was when opened, for the remove callback.
    m_sprintViewEventUpdate = item;
    m_openedItem = item;
    setSprintViewType(SprintViewType::edition);
}

void DaysGrid::setSprintViewType(std::optional<SprintViewType> mode)
{
    // Setting the same mode again neither reopens the sheet nor emits the signal.
    if (mode == m_mode)
        return;
    m_mode = mode;
    if (m_mode)
        openSheet();
    else
        closeSheet();
    Q_EMIT sprintViewTypeChanged();
}

void DaysGrid::openSheet()
{
    // Only one sheet exists at a time. Because m_sheet is cleared first, the previous sheet's
    // finished handler ends no item.
    closeSheet();
    // A drawn item, when there is one, takes precedence over the opened one for the whole life of
    // this sheet.
    const bool drawn = !GridModel::isPlaceholder(m_sprintViewEvent);
    QPointer<DaysGrid> self(this);
    // Saving and leaving both forget the item the sheet showed.
    const auto end = [self, drawn] {
        if (self)
            drawn ? self->endDrawnItem() : self->endOpenedItem();
    };
    SprintView::Callbacks callbacks;
    callbacks.result = [end] {
        console(QStringLiteral("create / resa"));
        end();
    };
    callbacks.cancel = end;
    if (drawn) {
        // A drawn item is removed from the client's shown list by its id, without any call to the
        // operations.
        callbacks.remove = [self] {
            if (!self)
                return;
            QuorvelAPI &api = self->client();
            QList<Sprint> shown = api.sprints();
            const QString id = self->m_sprintViewEvent.id;
            // removeIf returns how many entries it removed; the list is set only when at least one
            // entry matched.
            if (shown.removeIf([&id](const Sprint &s) { return s.id == id; }) > 0)
                api.setSprints(shown);
            self->endDrawnItem();
        };
    } else {
        callbacks.remove = [self] {
            if (!self)
                return;
            // The item as it was opened: its people and its copies are what
            // the service holds, whatever the editor changed since.
            const Sprint opened = self->m_openedItem;
            // The editor closes before the deletion question is asked. requestDelete then sets
            // m_sprintViewEventUpdate again.
            self->setSprintViewType(std::nullopt);
            self->requestDelete(opened);
        };
    }
    // The sheet edits the chosen member in place. The preview follows through sprintEdited.
    Sprint *item = drawn ? &m_sprintViewEvent : &m_sprintViewEventUpdate;
    auto *sheet = new SprintView(client(), item, GridModel::placeholderSprint(), *m_mode, callbacks, this);
    m_sheet = sheet;
    connect(sheet, &SprintView::sprintEdited, m_timeGrid, &TimeGrid::updatePreview);
    // Closed by the window system (Escape, the close button) rather than by a
    // callback: taken as leaving without saving, so the grid is never left
    // with a mode set and no sheet.
    connect(sheet, &QDialog::finished, this, [this, sheet, end] {
        // This does nothing when the sheet is no longer the current one, that is, when it was
        // closed by closeSheet or replaced by another sheet.
        if (m_sheet == sheet)
            end();
    });
    // QDialog::open shows the sheet window-modal and returns at once; the callbacks and finished
    // deliver the outcome.
    sheet->open();
}

void DaysGrid::closeSheet()
{
    SprintView *sheet = m_sheet;
    m_sheet = nullptr;
    if (!sheet)
        return;
    // done emits finished, but m_sheet is already cleared, so end() does not run again.
    sheet->done(QDialog::Rejected);
    // The sheet is deleted later rather than at once, because this runs from inside the sheet's
    // own result, cancel and remove callbacks.
    sheet->deleteLater();
}

void DaysGrid::endDrawnItem()
{
    m_sprintViewEvent = GridModel::placeholderSprint();
    m_newEventSize = 0;
    m_timeGrid->updatePreview();
    // The mode is cleared last, after the item and the preview are reset.
    setSprintViewType(std::nullopt);
}

void DaysGrid::endOpenedItem()
{
    m_sprintViewEventUpdate = GridModel::placeholderSprint();
    m_openedItem = GridModel::placeholderSprint();
    setSprintViewType(std::nullopt);
}

// ---- deletion ----

void DaysGrid::requestDelete(const Sprint &item)
{
    // The item stays in m_sprintViewEventUpdate while the question is open. It is cleared only
    // when the answer is something other than cancel.
    m_sprintViewEventUpdate = item;
    const QStringList people = GridModel::peopleOf(item);
    const QString user = Settings::instance().string(Keys::userName);
    const Scope scope = decide(people, user);
    console(consoleLine(scope));

    QPointer<DaysGrid> self(this);
    // The task works on copies captured here, because the grid may be gone once the question is
    // answered.
    startTask([self, item, people, user, scope]() -> QCoro::Task<> {
        const bool shared = scope == Scope::ask;
        const QString message = deleteMessage(shared ? deleteSharedPrefix : deletePlainPrefix, item.title);
        const QList<AlertButton> buttons = shared ? sharedDeleteButtons() : plainDeleteButtons();
        const int answer = co_await Alerts::ask(deleteTitle, message, buttons);
        if (!self)
            co_return;
        // The answer's index is read against the scope, since the shared and the plain questions
        // offer different buttons.
        const DeleteChoice choice = deleteChoice(scope, answer);
        if (choice == DeleteChoice::cancel)
            co_return;
        if (choice == DeleteChoice::confirm)
            console(QStringLiteral("delete ") + GridModel::describeSprint(item));
        self->m_sprintViewEventUpdate = GridModel::placeholderSprint();
        self->deleteFor(deleteTargets(choice, people, user), item);
    });
}

void DaysGrid::requestAllDayDelete(const Sprint &item)
{
    QPointer<DaysGrid> self(this);
    startTask([self, item]() -> QCoro::Task<> {
        const QString message = deleteMessage(deletePlainPrefix, item.title);
        const QList<AlertButton> buttons = plainDeleteButtons();
        const int answer = co_await Alerts::ask(deleteTitle, message, buttons);
        // The plain question is read as for a user alone, and only a confirm deletes.
        if (self && deleteChoice(Scope::userAlone, answer) == DeleteChoice::confirm)
            self->confirmAllDayDelete(item);
    });
}

void DaysGrid::confirmAllDayDelete(const Sprint &item)
{
    deleteFor(GridModel::peopleOf(item), item);
}

void DaysGrid::deleteFor(QStringList people, Sprint item)
{
    QPointer<DaysGrid> self(this);
    // The operations are used only after self has been checked alive, and the grid is deleted
    // before them.
    WeekOperations *operations = &m_operations;
    startTask([self, operations, people, item]() -> QCoro::Task<> {
        if (!self)
            co_return;
        const DeletionReport report = co_await operations->deleteSprintForPeople(people, item);
        if (!self)
            co_return;
        // When the report is not clean, the week reloads to what the service holds and an alert
        // lists what happened.
        if (!report.clean()) {
            // A copy the service refused to delete stays, one whose answer was
            // lost may be gone: the week shows what the service holds, and
            // the user is told.
            self->state().toggleReload();
            const WriteReports::Alert alert =
                WriteReports::failedDeletion(QStringLiteral("« ") + boundedText(item.title) + QStringLiteral(" »"), report);
            const QStringList ok{WriteReports::okButton};
            co_await Alerts::ask(alert.title, alert.message, ok);
            if (!self)
                co_return;
        }
        // This is emitted after the alert is dismissed, and not at all when the grid has gone.
        Q_EMIT self->deletionEnded();
    });
}

// ---- all-day items ----

void DaysGrid::moveToPlanning(const Sprint &item)
{
    console(QStringLiteral("SPRINT >>> ") + (item.isAllDay() ? QStringLiteral("true") : QStringLiteral("false")));
    Sprint placed = item;
    placed.setAllDay(false);

    // Shown at once in the displayed list; the service then changes every
    // person's copy, and the assembly shows what it holds.
    QuorvelAPI &api = client();
    QList<Sprint> shown = api.sprints();
    bool changed = false;
    for (Sprint &s : shown) {
        // Every entry matching the id, start date and title is replaced, so more than one entry
        // can change.
        if (s.id == item.id && s.start_date == item.start_date && s.title == item.title) {
            s = placed;
            changed = true;
        }
    }
    if (changed)
        api.setSprints(shown);

    QPointer<DaysGrid> self(this);
    WeekOperations *operations = &m_operations;
    const QStringList people = GridModel::peopleOf(item);
    startTask([self, operations, item, placed, people]() -> QCoro::Task<> {
        if (!self)
            co_return;
        const QList<User> noUsers;
        // The exception is kept and reported only after self is checked, since the grid may be
        // gone by then.
        std::exception_ptr failure;
        try {
            co_await operations->updateSprintPeople(item, placed, noUsers, people, false);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            // The multi-person update has shown the service's copies again.
            console(QStringLiteral("❌ Mettre au planning refusé : ") + exceptionDetail(failure));
        }
        Q_EMIT self->moveToPlanningEnded(!failure);
    });
}

// ---- post-its ----

void DaysGrid::togglePostItStatus(const QString &postitId)
{
    console(QStringLiteral("Postit toggle"));
    QuorvelAPI &api = client();
    QList<PostIt> postits = api.postits();
    // An unknown id changes nothing and emits no signal.
    const auto it = std::find_if(postits.begin(), postits.end(), [&postitId](const PostIt &p) { return p.id == postitId; });
    if (it == postits.end())
        return;
    const QString before = it->status;
    // "0" becomes "1"; any other status becomes "0".
    it->status = before == QLatin1String("0") ? QStringLiteral("1") : QStringLiteral("0");
    const PostIt sent = *it;
    // The new status shows at once, before the service answers.
    api.setPostits(postits);

    QPointer<DaysGrid> self(this);
    WeekOperations *operations = &m_operations;
    startTask([self, operations, sent, before]() -> QCoro::Task<> {
        if (!self)
            co_return;
        QString failure;
        try {
            const PostItCreation answer = co_await operations->updatePostit(sent);
            if (!answer.success)
                failure = answer.message.value_or(QStringLiteral("refusé"));
        } catch (...) {
            failure = exceptionDetail(std::current_exception());
        }
        if (!self)
            co_return;
        if (!failure.isEmpty()) {
            console(QStringLiteral("❌ updatePostit : ") + failure);
            // Put back, unless a later click has changed it since.
            QuorvelAPI &api = self->client();
            QList<PostIt> postits = api.postits();
            for (PostIt &p : postits) {
                // The status is put back only if it still holds what was sent. For example, if "1"
                // was sent and a later click made it "0", it is left as it is.
                if (p.id == sent.id && p.status == sent.status) {
                    p.status = before;
                    api.setPostits(postits);
                    break;
                }
            }
        }
        Q_EMIT self->postItUpdateEnded(failure.isEmpty());
    });
}
