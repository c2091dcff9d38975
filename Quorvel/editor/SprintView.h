#pragma once

#include "service/Sprint.h"
#include "service/User.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>
#include <QCoroTask>
#include <functional>

class EditorModel;
class QuorvelAPI;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;
class footerResaView;
class footerView;
class headerView;
class sectionChangeProjectView;
class sectionDateView;
class sectionDescriptionView;
class sectionEvenementView;
class sectionTeamView;
class sectionVisiosView;

// The item editor sheet: creates a work item, edits one, or books the vehicle.
// The sheet never closes itself: it reports through its three callbacks and the
// owner ends the presentation (deletes or closes the dialog).
//
// `sprint` is the owner's item, edited in place (the owner keeps it alive while
// the sheet exists); `sprintEdited()` follows every change the sheet makes to
// it, so that the owner can redraw what shows the item (the preview block).
class SprintView : public QDialog
{
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void()> result; // saved, or the booking accepted
        std::function<void()> remove; // the footer's "Supprimer"
        std::function<void()> cancel; // left without saving
    };

    SprintView(QuorvelAPI &client, Sprint *sprint, Sprint sprintSave, SprintViewType mode, Callbacks callbacks,
               QWidget *parent = nullptr);
    ~SprintView() override;

    SprintViewType mode() const { return m_mode; }

    // The sheet's state; the sections and footers read and write it.
    EditorModel &model() const { return *m_model; }

    // Where the Google Calendar event request goes (Google's API host unless
    // set); set before the sheet is shown.
    void setCalendarApi(const QUrl &base);

    // The width of the sheet's list, whatever the window's size.
    static constexpr int listWidth = 500;
    // The least height of the sections' list, where the screen has room for it.
    static constexpr int listMinimumHeight = 400;

    headerView *header() const { return m_header; }
    footerView *footer() const { return m_footer; }
    footerResaView *footerResa() const { return m_footerResa; }
    QScrollArea *list() const { return m_list; }
    sectionEvenementView *evenementSection() const { return m_evenement; }
    // Out of line: QPointer needs the section's whole type, which users of
    // this header (the week grid) do not include.
    sectionChangeProjectView *changeProjectSection() const;
    sectionTeamView *teamSection() const { return m_team; }
    sectionVisiosView *visiosSection() const;
    sectionDateView *dateSection() const { return m_date; }
    sectionDescriptionView *descriptionSection() const;
    // The sections shown, top to bottom.
    QList<QWidget *> sections() const;

Q_SIGNALS:
    void sprintEdited();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutSections();
    void fitToSections();
    QCoro::Task<> restoreGoogleSession();
    // Reports to the owner on the next turn of the event loop, so that the
    // owner may delete the sheet from its callback; nothing once it has ended.
    void report(const std::function<void()> &callback);

    SprintViewType m_mode;
    Callbacks m_callbacks;
    EditorModel *m_model;
    bool m_shown = false;
    bool m_fitPending = false;

    headerView *m_header = nullptr;
    QScrollArea *m_list = nullptr;
    QHBoxLayout *m_listRow = nullptr;
    QVBoxLayout *m_sections = nullptr;
    footerView *m_footer = nullptr;
    footerResaView *m_footerResa = nullptr;
    sectionEvenementView *m_evenement = nullptr;
    QPointer<sectionChangeProjectView> m_changeProject;
    sectionTeamView *m_team = nullptr;
    QPointer<sectionVisiosView> m_visios;
    sectionDateView *m_date = nullptr;
    QPointer<sectionDescriptionView> m_description;
};
