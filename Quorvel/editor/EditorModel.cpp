/*
 * Edits the owner's item in place through one copy-and-compare path. It keeps the sheet's other
 * values, and each setter emits its signal only when the value really changes. typeTitle records
 * the typed text so that itemToSave can tell a typed title from a service or project one.
 */
#include "editor/EditorModel.h"

#include "editor/GoogleMeetRequest.h"

EditorModel::EditorModel(QuorvelAPI &client, Sprint *sprint, Sprint sprintSave, SprintViewType mode, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_sprint(sprint)
    , m_sprintSave(std::move(sprintSave))
    , m_mode(mode)
    , m_calendarApi(GoogleMeetRequest::googleApiBase())
{
}

void EditorModel::edit(const std::function<void(Sprint &)> &change)
{
    // The change runs on a copy; comparing the copy with the item keeps an edit that changes
    // nothing silent.
    Sprint changed = *m_sprint;
    change(changed);
    if (changed == *m_sprint)
        return;
    *m_sprint = std::move(changed);
    Q_EMIT sprintChanged();
}

void EditorModel::typeTitle(const QString &text)
{
    // Recorded even when the title already had this value, so itemToSave still treats it as typed.
    m_typedTitle = text;
    edit([&text](Sprint &s) { s.title = text; });
}

Sprint EditorModel::itemToSave() const
{
    Sprint item = *m_sprint;
    // Typed back to the title the item had, it is the service's title still.
    if (m_typedTitle && item.title == *m_typedTitle && item.title != m_sprintSave.title)
        item.title = sprintName(item.title);
    return item;
}

void EditorModel::setMessage(const std::optional<QString> &message)
{
    // Setting the same message again, or none again, emits nothing.
    if (message == m_message)
        return;
    m_message = message;
    Q_EMIT messageChanged();
}

void EditorModel::setRateCards(const QList<ProjectRateCard> &cards)
{
    if (cards == m_rateCards)
        return;
    m_rateCards = cards;
    Q_EMIT rateCardsChanged();
}

void EditorModel::setSelectPeople(const UserSet &people)
{
    // The order people joined in counts: the save and the booking walk it.
    if (people.values() == m_selectPeople.values())
        return;
    m_selectPeople = people;
    Q_EMIT selectPeopleChanged();
}

void EditorModel::setChangeProject(bool on)
{
    if (on == m_changeProject)
        return;
    m_changeProject = on;
    Q_EMIT changeProjectChanged();
}

void EditorModel::setChangeProjectIsValid(bool valid)
{
    if (valid == m_changeProjectIsValid)
        return;
    m_changeProjectIsValid = valid;
    Q_EMIT changeProjectIsValidChanged();
}

void EditorModel::setSignedIn(const GoogleAccount &account)
{
    m_googleUser = account;
    // The account is replaced on every call, but signedInChanged goes out only on the first.
    if (m_isSignedIn)
        return;
    m_isSignedIn = true;
    Q_EMIT signedInChanged();
}

void EditorModel::setSaving(bool saving)
{
    if (saving == m_saving)
        return;
    m_saving = saving;
    Q_EMIT savingChanged();
}
