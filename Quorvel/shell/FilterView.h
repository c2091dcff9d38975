#pragma once

#include "service/User.h"

#include <QColor>
#include <QWidget>

#include <optional>

class ColorPopover;
class PersonRow;
class QCalendarWidget;
class QPushButton;
class QVBoxLayout;
class QuorvelAPI;
class WindowState;

// The people sidebar: "DATES", a month calendar bound to the displayed
// date; "CALENDRIERS", the people grouped by firm, each row selecting or
// deselecting its person, with a colour picker in the context menu; "DIVERS",
// four pages of the planning service's web site. Saving the selection and
// deciding how the week follows it is the SelectionObserver's work, which
// goes on while the sidebar is hidden.
class FilterView : public QWidget
{
    Q_OBJECT

public:
    FilterView(QuorvelAPI &client, WindowState &state, QWidget *parent = nullptr);

    QCalendarWidget *calendar() const { return m_calendar; }
    // The section titles of the people list, top to bottom.
    QStringList sectionTitles() const;
    QList<PersonRow *> rows() const;
    ColorPopover *colorPopover() const { return m_colorPopover; }
    QList<QPushButton *> serviceLinks() const { return m_links; }
    const std::optional<User> &selectedPerson() const { return m_selectedPerson; }

    // "Changer la couleur": opens the picker at the person's stored colour.
    void changeColor(const User &user);

private:
    void rebuildPeople();
    void followWeekDate();
    void colorChanged(const QColor &previous, const QColor &current);
    void openServicePage(const QString &path, bool withUserName);

    QuorvelAPI &m_client;
    WindowState &m_state;
    QCalendarWidget *m_calendar;
    QWidget *m_people;
    QVBoxLayout *m_peopleLayout;
    ColorPopover *m_colorPopover;
    QList<QPushButton *> m_links;
    std::optional<User> m_selectedPerson;
};
