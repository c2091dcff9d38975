#pragma once

#include "platform/GoogleSignIn.h"
#include "service/Project.h"
#include "service/Sprint.h"
#include "service/User.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

class QuorvelAPI;

// The editing state of one sheet, shared by its header, sections and footers.
// The item itself belongs to the sheet's owner and is edited in place; every
// other value lives here for as long as the sheet does.
//
// Only the user's own actions write the item (through edit()); widgets that
// show the item refresh themselves from sprintChanged() without writing back,
// so showing a value never counts as a change.
class EditorModel : public QObject
{
    Q_OBJECT

public:
    EditorModel(QuorvelAPI &client, Sprint *sprint, Sprint sprintSave, SprintViewType mode, QObject *parent = nullptr);

    QuorvelAPI &client() const { return m_client; }
    SprintViewType mode() const { return m_mode; }

    // ---- the item and its saved copy ----
    const Sprint &sprint() const { return *m_sprint; }
    // Applies one change to the item; announces it when a value changed.
    void edit(const std::function<void(Sprint &)> &change);
    const Sprint &sprintSave() const { return m_sprintSave; }
    // The saved copy becomes the item as it stands now (when the sheet is shown).
    void takeSavedCopy() { m_sprintSave = *m_sprint; }
    // Values are compared, not edits: a field set back to its value is no change.
    bool hasUnsavedChanges() const { return *m_sprint != m_sprintSave; }

    // The user typed `text` in the title field: it becomes the item's title.
    void typeTitle(const QString &text);
    // The title as the user last typed it; none before any typing.
    const std::optional<QString> &typedTitle() const { return m_typedTitle; }
    // The item as a save sends it. A title the user typed enters the service
    // as typed titles do (sprintName); any other (the service's own, a
    // project's) goes as it is, so that a save of another field never
    // rewrites it there.
    Sprint itemToSave() const;

    // ---- sheet state ----
    const std::optional<QString> &message() const { return m_message; }
    void setMessage(const std::optional<QString> &message);

    const QList<ProjectRateCard> &rateCards() const { return m_rateCards; }
    void setRateCards(const QList<ProjectRateCard> &cards);

    const UserSet &selectPeople() const { return m_selectPeople; }
    void setSelectPeople(const UserSet &people);

    bool changeProject() const { return m_changeProject; }
    void setChangeProject(bool on);

    bool changeProjectIsValid() const { return m_changeProjectIsValid; }
    void setChangeProjectIsValid(bool valid);

    bool isSignedIn() const { return m_isSignedIn; }
    const std::optional<GoogleAccount> &googleUser() const { return m_googleUser; }
    void setSignedIn(const GoogleAccount &account);

    // A save or a booking is on its way to the service: its button waits.
    bool isSaving() const { return m_saving; }
    void setSaving(bool saving);

    // The sheet has reported to its owner (saved, deleted or left): answers
    // that arrive later change nothing, since the owner's item may already
    // stand for something else.
    bool hasEnded() const { return m_ended; }
    void end() { m_ended = true; }

    // Where the video meeting section sends its Google Calendar request.
    QUrl calendarApi() const { return m_calendarApi; }
    void setCalendarApi(const QUrl &base) { m_calendarApi = base; }

Q_SIGNALS:
    void sprintChanged();
    void messageChanged();
    void rateCardsChanged();
    void selectPeopleChanged();
    void changeProjectChanged();
    void changeProjectIsValidChanged();
    void signedInChanged();
    void savingChanged();

private:
    QuorvelAPI &m_client;
    Sprint *m_sprint;
    Sprint m_sprintSave;
    std::optional<QString> m_typedTitle;
    SprintViewType m_mode;
    std::optional<QString> m_message;
    QList<ProjectRateCard> m_rateCards;
    UserSet m_selectPeople;
    bool m_changeProject = false;
    bool m_changeProjectIsValid = true;
    bool m_isSignedIn = false;
    std::optional<GoogleAccount> m_googleUser;
    bool m_saving = false;
    bool m_ended = false;
    QUrl m_calendarApi;
};
