#pragma once

#include <QWidget>
#include <QCoroTask>

#include <optional>

class DescriptionEdit;
class EditorModel;
class QPushButton;
struct MeetEventAnswer;

// "Description et Visio": the item's description with the video meeting
// actions beside it. Creates an event with a Google Meet conference in the
// signed-in user's primary calendar, appends the meeting and event addresses
// to the description, and opens either address in the browser.
class sectionVisiosView : public QWidget
{
    Q_OBJECT

public:
    explicit sectionVisiosView(EditorModel &model, QWidget *parent = nullptr);

    const std::optional<QString> &meetLink() const { return m_meetLink; }
    const std::optional<QString> &eventLink() const { return m_eventLink; }

    // The description with the meeting address, then the event address,
    // each on a line of its own after the text already there.
    static QString appendedLinks(const std::optional<QString> &description, const QStringList &links);

    DescriptionEdit *editor() const { return m_editor; }
    QPushButton *createButton() const { return m_create; }
    QPushButton *meetButton() const { return m_meet; }
    QPushButton *eventButton() const { return m_event; }

    void createMeetEvent();

private:
    void detectVisioLinks();
    QCoro::Task<> requestMeetEvent();
    void handleAnswer(const MeetEventAnswer &answer);
    void appendMeetLinks(const QString &meet, const QString &event);
    void openLink(const std::optional<QString> &link);
    void showButtons();

    EditorModel &m_model;
    DescriptionEdit *m_editor;
    QPushButton *m_create;
    QPushButton *m_meet;
    QPushButton *m_event;
    std::optional<QString> m_meetLink;
    std::optional<QString> m_eventLink;
    bool m_requesting = false;
};
