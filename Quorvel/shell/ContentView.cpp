#include "shell/ContentView.h"

#include "kit/ButtonAccessibility.h"
#include "shell/FilterView.h"
#include "shell/MainToolbar.h"
#include "shell/PrefView.h"
#include "kit/SelectionObserver.h"
#include "kit/WindowRules.h"
#include "import/ICSparser.h"
#include "meetings/VisiosView.h"
#include "platform/Console.h"
#include "platform/Task.h"
#include "week/CalendarView.h"

#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Keeps a panel's scroll area as wide as its content needs, now and whenever
// the content's layout changes: a larger font in the preferences widens the
// panel instead of cutting its labels (the panel never scrolls sideways).
class PanelWidth : public QObject
{
public:
    explicit PanelWidth(QScrollArea *scroll) : QObject(scroll), m_scroll(scroll), m_content(scroll->widget())
    {
        m_content->installEventFilter(this);
        follow();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The content's layout has already taken the request in: its minimum
        // is current. Only that event asks anything of the scroll area: the
        // others also come while the scroll area is being destroyed (its
        // content losing its children), when it is no scroll area any more.
        if (event->type() == QEvent::LayoutRequest && watched == m_content)
            follow();
        return QObject::eventFilter(watched, event);
    }

private:
    void follow()
    {
        m_scroll->setMinimumWidth(m_content->minimumSizeHint().expandedTo(m_content->minimumSize()).width()
                                  + m_scroll->verticalScrollBar()->sizeHint().width());
    }

    QScrollArea *m_scroll;
    QWidget *m_content;
};

QDockWidget *makeDock(const QString &title, const QString &name, QWidget *content, QWidget *parent)
{
    auto *dock = new QDockWidget(title, parent);
    dock->setObjectName(name);
    dock->setAccessibleName(title);
    // Shown and hidden by the toolbar only, so the window state stays the one truth.
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    dock->setTitleBarWidget(new QWidget(dock));
    auto *scroll = new QScrollArea(dock);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The panel scrolls up and down only; its width is the content's.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->setBackgroundRole(QPalette::Base); // panels read as lists, apart from the week
    new PanelWidth(scroll);
    dock->setWidget(scroll);
    return dock;
}

} // namespace

ContentView::ContentView(QuorvelAPI &client, QWidget *parent)
    : QMainWindow(parent)
    , m_client(client)
    , m_state(this)
{
    // Before any button is made.
    ButtonAccessibility::install();
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Quorvel6"));
    setAccessibleName(windowTitle());
    setDockOptions(QMainWindow::AnimatedDocks);

    // The importer and the meeting sheet work with the window's own client.
    m_importer = [parser = std::make_shared<ICSParser>(client)](QUrl url) {
        return parser->importCalendarFile(std::move(url));
    };
    m_visiosSheet = [](ContentView &window) -> QDialog * { return new VisiosView(window.client(), &window); };

    const QString site = m_client.config().serviceUrl;
    m_toolbar = new MainToolbar(m_client, m_state, site, this);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    addActions(m_toolbar->shortcutActions());

    m_calendarView = new CalendarView(m_client, m_state, this);
    setCentralWidget(m_calendarView);
    // Without a usable service address no week can ever load, and without
    // the people nobody can be picked: the week says so, and what to do,
    // instead of looking empty.
    m_addressNotice = WindowRules::serviceNotice(m_client.config(), Config::defaultPath(), QDir::homePath());
    connect(&m_client, &QuorvelAPI::peopleFailureChanged, this, &ContentView::syncNotice);
    syncNotice();
    // "Recharger" and Ctrl+R also load the people again when they failed.
    connect(&m_state, &WindowState::reloadChanged, this, [this] {
        if (!m_client.peopleFailure())
            return;
        QPointer<QuorvelAPI> client(&m_client);
        startTask([client]() -> QCoro::Task<> {
            if (client)
                co_await client->retryStartUp();
        });
    });

    m_filterView = new FilterView(m_client, m_state);
    m_sidebarDock = makeDock(QStringLiteral("Barre latérale"), QStringLiteral("sidebar"), m_filterView, this);
    addDockWidget(Qt::LeftDockWidgetArea, m_sidebarDock);

    // Alive with the window, so the selection is followed while the sidebar is hidden.
    m_selectionObserver = new SelectionObserver(m_client, m_state, this);

    m_prefView = new PrefView(m_client);
    m_inspectorDock = makeDock(QStringLiteral("Préférences"), QStringLiteral("inspector"), m_prefView, this);
    addDockWidget(Qt::RightDockWidgetArea, m_inspectorDock);

    connect(&m_state, &WindowState::sidebarVisibleChanged, this, &ContentView::syncSidebar);
    connect(&m_state, &WindowState::showingDetailChanged, this, &ContentView::syncInspector);
    connect(&m_state, &WindowState::isVisiosChanged, this, &ContentView::syncVisios);
    syncSidebar();
    syncInspector();
}

void ContentView::syncNotice()
{
    std::optional<WindowRules::ServiceNotice> notice = m_addressNotice;
    const bool retry = !notice;
    if (!notice)
        notice = WindowRules::peopleNotice(m_client.peopleFailure());
    m_calendarView->setStandingNotice(notice ? std::optional(WeekVeil::Notice{notice->title, notice->details, retry})
                                             : std::nullopt);
}

void ContentView::syncSidebar()
{
    m_sidebarDock->setVisible(m_state.sidebarVisible());
}

void ContentView::syncInspector()
{
    m_inspectorDock->setVisible(m_state.showingDetail());
}

void ContentView::syncVisios()
{
    if (m_state.isVisios() && !m_sheet && m_visiosSheet) {
        m_sheet = m_visiosSheet(*this);
        if (!m_sheet)
            return;
        m_sheet->setWindowModality(Qt::WindowModal);
        connect(m_sheet, &QDialog::finished, this, [this] {
            QDialog *sheet = m_sheet;
            m_sheet = nullptr;
            sheet->deleteLater();
            m_state.setIsVisios(false);
        });
        m_sheet->open();
    } else if (!m_state.isVisios() && m_sheet) {
        m_sheet->reject();
    }
}

void ContentView::setImporter(Importer importer)
{
    m_importer = std::move(importer);
}

void ContentView::setVisiosSheet(SheetFactory factory)
{
    m_visiosSheet = std::move(factory);
}

void ContentView::openICSFile(const QUrl &url)
{
    if (!WindowRules::isICSFile(url))
        return;
    QPointer<ContentView> self(this);
    startTask([self, url]() -> QCoro::Task<> {
        if (!self)
            co_return;
        console(QStringLiteral("OPEN ICS ") + url.toString());
        const Importer importer = self->m_importer;
        const std::optional<QDateTime> start = co_await importer(url);
        if (!self)
            co_return;
        // The week of the new item is loaded again even when it is the one
        // shown at that very moment (a second file with the same start).
        if (start && self->m_state.weekDate() == *start)
            self->m_state.toggleReload();
        else if (start)
            self->m_state.setWeekDate(*start);
        Q_EMIT self->icsImportFinished(url);
    });
}
