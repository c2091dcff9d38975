#pragma once

#include "kit/WindowRules.h"
#include "kit/WindowState.h"
#include "service/QuorvelAPI.h"

#include <QDateTime>
#include <QMainWindow>
#include <QUrl>
#include <QCoroTask>

#include <functional>
#include <optional>

class CalendarView;
class FilterView;
class MainToolbar;
class PrefView;
class QDialog;
class QDockWidget;
class SelectionObserver;

// The program's window: the toolbar, the people sidebar on the left (hidden
// at first), the week in the middle, the preferences on the right while
// `showingDetail` is on, and the meeting sheet while `isVisios` is on. It owns
// the state those views share and imports the calendar files opened with the
// program.
class ContentView : public QMainWindow
{
    Q_OBJECT

public:
    // Reads an opened calendar file and creates its item; the item's start,
    // or nothing when none was created.
    using Importer = std::function<QCoro::Task<std::optional<QDateTime>>(QUrl)>;
    // Builds the meeting sheet; the window opens it window-modal and clears
    // `isVisios` when it closes.
    using SheetFactory = std::function<QDialog *(ContentView &window)>;

    explicit ContentView(QuorvelAPI &client = QuorvelAPI::shared(), QWidget *parent = nullptr);

    WindowState &state() { return m_state; }
    QuorvelAPI &client() { return m_client; }
    MainToolbar *toolbar() const { return m_toolbar; }
    FilterView *filterView() const { return m_filterView; }
    CalendarView *calendarView() const { return m_calendarView; }
    PrefView *prefView() const { return m_prefView; }
    QDockWidget *sidebarDock() const { return m_sidebarDock; }
    QDockWidget *inspectorDock() const { return m_inspectorDock; }
    SelectionObserver *selectionObserver() const { return m_selectionObserver; }

    // Every URL opened with the program comes here. A file whose extension is
    // exactly "ics" is imported in a task started on the next turn of the
    // event loop; once an item is created the window shows its week.
    void openICSFile(const QUrl &url);

    // The importer (the program's own until replaced; tests give theirs).
    void setImporter(Importer importer);
    void setVisiosSheet(SheetFactory factory);

Q_SIGNALS:
    // After the import of an opened calendar file has ended, whatever its outcome.
    void icsImportFinished(const QUrl &url);

private:
    void syncSidebar();
    void syncInspector();
    void syncVisios();
    void syncNotice();

    QuorvelAPI &m_client;
    WindowState m_state;
    Importer m_importer;
    SheetFactory m_visiosSheet;
    MainToolbar *m_toolbar;
    FilterView *m_filterView;
    CalendarView *m_calendarView;
    PrefView *m_prefView;
    SelectionObserver *m_selectionObserver;
    QDockWidget *m_sidebarDock;
    QDockWidget *m_inspectorDock;
    QDialog *m_sheet = nullptr;
    // Why no week can load with this configuration, for the whole run.
    std::optional<WindowRules::ServiceNotice> m_addressNotice;
};
