#pragma once

#include "service/Sprint.h"
#include "service/User.h"

#include <QDialog>
#include <functional>

class QuorvelAPI;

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

    SprintViewType mode() const { return m_mode; }

Q_SIGNALS:
    void sprintEdited();

private:
    QuorvelAPI &m_client;
    Sprint *m_sprint;
    Sprint m_sprintSave;
    SprintViewType m_mode;
    Callbacks m_callbacks;
};
