/*
 * Builds the sidebar as three stacked sections and ties each one to shared state. The calendar
 * exchanges days with the WindowState. The people list is rebuilt from the client's users whenever
 * the users or the stored firm setting change. A row's colour request stores its person and opens
 * the popover, and each colour the popover then announces is written into the client's colour map
 * before the colours are loaded again. The link buttons turn fixed paths into service addresses.
 */
#include "shell/FilterView.h"

#include "kit/ButtonAccessibility.h"
#include "shell/ColorPopover.h"
#include "shell/PanelWidgets.h"
#include "kit/PeopleSections.h"
#include "shell/PersonRow.h"
#include "kit/WindowRules.h"
#include "kit/WindowState.h"
#include "kit/Palette.h"
#include "platform/Browser.h"
#include "platform/Settings.h"
#include "platform/Task.h"
#include "service/QuorvelAPI.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One button of the DIVERS section: its text, the service path it opens, and whether the user's
// name from the settings joins the address.
struct ServiceLink {
    const char16_t *label;
    const char16_t *path;
    bool withUserName;
};

const ServiceLink links[] = {
    {u"> Dashboard", WindowRules::dashboardPath, false},
    {u"> Post-it", WindowRules::postitPath, true},
    {u"> Absences", WindowRules::absencesPath, false},
    {u"> Notes de frais", WindowRules::expensesPath, true},
};

// Height in pixels that the people list keeps, however few rows it holds.
constexpr int peopleListMinimumHeight = 360;

} // namespace

FilterView::FilterView(QuorvelAPI &client, WindowState &state, QWidget *parent)
    : QWidget(parent)
    , m_client(client)
    , m_state(state)
    , m_calendar(new QCalendarWidget(this))
    , m_people(new QWidget(this))
    , m_peopleLayout(new QVBoxLayout(m_people))
    , m_colorPopover(new ColorPopover(this))
{
    ButtonAccessibility::install();
    setObjectName(QStringLiteral("FilterView"));
    setAccessibleName(QStringLiteral("Filtres"));
    setMinimumWidth(170);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 10);
    layout->setSpacing(4);

    // ---- DATES ----
    layout->addWidget(new SectionHeader(QStringLiteral("DATES"), QStringLiteral("calendar"), false, this));
    m_calendar->setAccessibleName(QStringLiteral("Date"));
    m_calendar->setLocale(QLocale(QLocale::French, QLocale::France));
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    m_calendar->setGridVisible(false);
    // Click focus only, so moving through the sidebar with Tab skips the calendar.
    m_calendar->setFocusPolicy(Qt::ClickFocus);
    nameCalendarControls(m_calendar);
    layout->addWidget(m_calendar, 0, Qt::AlignHCenter);
    followWeekDate();
    connect(m_calendar, &QCalendarWidget::selectionChanged, this,
            [this] { m_state.pickDay(m_calendar->selectedDate()); });
    // followWeekDate changes the selection only when the day differs, so a week-date change caused
    // by pickDay does not select again.
    connect(&m_state, &WindowState::weekDateChanged, this, &FilterView::followWeekDate);

    // ---- CALENDRIERS ----
    layout->addWidget(new SectionHeader(QStringLiteral("CALENDRIERS"), QStringLiteral("person.2"), false, this));
    m_people->setAccessibleName(QStringLiteral("Personnes"));
    m_people->setMinimumHeight(peopleListMinimumHeight);
    m_peopleLayout->setContentsMargins(0, 0, 0, 0);
    m_peopleLayout->setSpacing(0);
    layout->addWidget(m_people);
    rebuildPeople();
    connect(&m_client, &QuorvelAPI::usersChanged, this, &FilterView::rebuildPeople);
    // The sections follow the user's firm.
    connect(&Settings::instance(), &Settings::changed, this, [this](const QString &key) {
        // Only the firm key rebuilds the list; other settings changes leave it as it is.
        if (key == QLatin1String(Keys::userEntity.name))
            rebuildPeople();
    });
    connect(m_colorPopover, &ColorPopover::colorChanged, this, &FilterView::colorChanged);

    // ---- DIVERS ----
    layout->addWidget(new SectionHeader(QStringLiteral("DIVERS"), QStringLiteral("globe"), false, this));
    for (const ServiceLink &link : links) {
        auto *button = new QPushButton(QString::fromUtf16(link.label), this);
        button->setAccessibleName(button->text());
        makeProminent(button);
        const QString path = QString::fromUtf16(link.path);
        const bool withUserName = link.withUserName;
        connect(button, &QPushButton::clicked, this,
                [this, path, withUserName] { openServicePage(path, withUserName); });
        layout->addWidget(button);
        m_links.append(button);
    }
    layout->addStretch(1);
}

void FilterView::followWeekDate()
{
    const QDate day = m_state.weekDate().toLocalTime().date();
    if (m_calendar->selectedDate() != day)
        m_calendar->setSelectedDate(day);
}

QStringList FilterView::sectionTitles() const
{
    QStringList titles;
    // Only direct children of m_people are searched, so labels inside the rows are not taken.
    for (const QLabel *label : m_people->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        titles.append(label->text());
    return titles;
}

QList<PersonRow *> FilterView::rows() const
{
    return m_people->findChildren<PersonRow *>(QString(), Qt::FindDirectChildrenOnly);
}

void FilterView::rebuildPeople()
{
    // The layout is emptied first, and each item's widget is deleted with it. The old stretch has
    // no widget and goes too, so stretches never pile up.
    while (QLayoutItem *item = m_peopleLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const PeopleSection &section : PeopleSections::sections(m_client.users(), userEntity())) {
        auto *title = new QLabel(section.title, m_people);
        title->setTextFormat(Qt::PlainText);
        title->setContentsMargins(0, 8, 0, 2);
        QPalette secondary = title->palette();
        // The title's text colour is the sidebar's own at 60 per cent opacity.
        secondary.setColor(QPalette::WindowText, Palette::withOpacity(palette().color(QPalette::WindowText), 0.6));
        title->setPalette(secondary);
        m_peopleLayout->addWidget(title);
        for (const User &user : section.people) {
            auto *row = new PersonRow(m_client, user, m_people);
            // Every row of every rebuild is connected anew; the old rows, deleted above, take
            // their connections with them.
            connect(row, &PersonRow::changeColorRequested, this, &FilterView::changeColor);
            m_peopleLayout->addWidget(row);
        }
    }
    m_peopleLayout->addStretch(1);
}

void FilterView::changeColor(const User &user)
{
    // Remembered for colorChanged, which writes the new colour under this person's pseudo.
    m_selectedPerson = user;
    // The picker opens at the stored colour without announcing it, so opening it stores nothing.
    m_colorPopover->setColor(WindowRules::chipColor(m_client.storedUsersColors(), user.pseudo));
    m_colorPopover->popUp(m_people);
}

void FilterView::colorChanged(const QColor &, const QColor &current)
{
    // Until a person has been picked, a colour belongs to no one and is dropped.
    if (!m_selectedPerson)
        return;
    QHash<QString, QColor> colors = m_client.storedUsersColors();
    // insert replaces any colour already stored for that pseudo.
    colors.insert(m_selectedPerson->pseudo, current);
    m_client.setStoredUsersColors(colors);
    // The QPointer keeps the task from using a client destroyed before it runs.
    QPointer<QuorvelAPI> client(&m_client);
    startTask([client]() -> QCoro::Task<> {
        if (client)
            co_await client->loadUsersColors();
    });
}

void FilterView::openServicePage(const QString &path, bool withUserName)
{
    // The user name is read at click time, so a later change in the settings is used.
    const QString userName = withUserName ? Settings::instance().string(Keys::userName) : QString();
    // Nothing opens when servicePage gives no address.
    if (const std::optional<QUrl> url = WindowRules::servicePage(m_client.config().serviceUrl, path, userName))
        Browser::open(*url);
}
