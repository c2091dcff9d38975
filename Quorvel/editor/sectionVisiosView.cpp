/*
 * Builds the description section: a DescriptionEdit beside a column of three buttons that create a
 * Google Meet event, open the meeting and open the event. The two addresses live in m_meetLink and
 * m_eventLink: they are first found in the item's description at construction, then filled from
 * the answer to a creation request. showButtons derives each button's state from them and from
 * m_requesting. Creation runs from createMeetEvent, which checks sign-in, to the coroutine
 * requestMeetEvent, which gets a token, sends a GoogleMeetRequest and hands the answer to
 * handleAnswer; that either writes links through EditorModel::edit or sets a message.
 */
#include "editor/sectionVisiosView.h"

#include "kit/Palette.h"
#include "editor/DescriptionEdit.h"
#include "editor/EditorControls.h"
#include "editor/EditorIcons.h"
#include "editor/EditorModel.h"
#include "editor/GoogleMeetRequest.h"
#include "meetings/MeetingLinks.h"
#include "platform/Browser.h"
#include "platform/Console.h"
#include "platform/Errors.h"
#include "platform/GoogleSignIn.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Each button gets a white symbol, the same text as accessible name and tooltip, and a prominent
// look in the given tint.
QPushButton *symbolButton(QWidget *parent, const QString &symbol, const QColor &tint, const QString &help)
{
    auto *button = new QPushButton(parent);
    button->setIcon(EditorIcons::symbol(symbol, Palette::white()));
    button->setIconSize(QSize(18, 18));
    button->setAccessibleName(help);
    button->setToolTip(help);
    EditorControls::makeProminent(button, tint);
    return button;
}

} // namespace

sectionVisiosView::sectionVisiosView(EditorModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *box = new SectionBox(QStringLiteral("Description et Visio"), this);
    outer->addWidget(box);

    auto *row = new QHBoxLayout;
    m_editor = new DescriptionEdit(model, this);
    // The stretch factor of 1 gives the editor all the width the button column does not take.
    row->addWidget(m_editor, 1);
    auto *buttons = new QVBoxLayout;
    buttons->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_create = symbolButton(this, QStringLiteral("video.badge.plus"), Palette::purple(),
                            QStringLiteral("Créer un événement Google Meet"));
    m_meet = symbolButton(this, QStringLiteral("video"), Palette::blue(), QStringLiteral("Ouvrir la visio"));
    m_event = symbolButton(this, QStringLiteral("link"), Palette::orange(), QStringLiteral("Ouvrir l'événement"));
    buttons->addWidget(m_create);
    buttons->addWidget(m_meet);
    buttons->addWidget(m_event);
    row->addLayout(buttons);
    box->rows()->addLayout(row);

    connect(m_create, &QPushButton::clicked, this, &sectionVisiosView::createMeetEvent);
    connect(m_meet, &QPushButton::clicked, this, [this] { openLink(m_meetLink); });
    connect(m_event, &QPushButton::clicked, this, [this] { openLink(m_eventLink); });

    // Links are read before showButtons, so an item that already has them opens with the create
    // button hidden.
    detectVisioLinks();
    showButtons();
}

void sectionVisiosView::detectVisioLinks()
{
    const std::optional<QString> &description = m_model.sprint().description;
    if (!description)
        return;
    const std::optional<QUrl> meet = findMeetingLink(*description);
    // Without a meeting link no event link is looked for either, so a description holding only an
    // event address leaves both unset and the create button shown.
    if (!meet)
        return;
    console(QStringLiteral("new visio"));
    m_meetLink = meet->toString();
    if (const std::optional<QUrl> event = findCalendarEventLink(*description))
        m_eventLink = event->toString();
}

void sectionVisiosView::showButtons()
{
    // An event that exists, with or without its meeting, is not created twice.
    m_create->setVisible(!m_meetLink && !m_eventLink);
    // Disabled while a request runs; together with the guard in createMeetEvent, a second tap
    // cannot send a second request.
    m_create->setEnabled(!m_requesting);
    m_meet->setVisible(m_meetLink.has_value());
    m_event->setVisible(m_eventLink.has_value());
}

void sectionVisiosView::createMeetEvent()
{
    if (m_requesting)
        return;
    // Without a signed-in user nothing is sent, and only the console is told.
    if (!GoogleSignIn::shared().currentUser()) {
        console(QStringLiteral("Utilisateur non authentifié"));
        return;
    }
    requestMeetEvent();
}

QCoro::Task<> sectionVisiosView::requestMeetEvent()
{
    m_requesting = true;
    showButtons();
    // The QPointer tells the coroutine, after each suspension, whether the section was destroyed
    // meanwhile, so it touches no member then.
    QPointer<sectionVisiosView> self(this);
    // The item, firm and API address are copied before the first suspension, so the request
    // describes the item as it was when asked for.
    const Sprint item = m_model.sprint();
    const EntityType entity = userEntity();
    const QUrl api = m_model.calendarApi();

    QString token;
    try {
        token = co_await GoogleSignIn::shared().freshAccessToken();
    } catch (...) {
        // A section destroyed during sign-in is left alone; otherwise the flag is cleared so that
        // the button works again.
        if (!self)
            co_return;
        console(QStringLiteral("Utilisateur non authentifié"));
        m_requesting = false;
        showButtons();
        co_return;
    }
    // Checked again after the token arrives: a sheet that ended in the meantime sends no request
    // at all.
    if (!self || m_model.hasEnded())
        co_return;
    const GoogleMeetRequest request(api);
    const MeetEventAnswer answer = co_await request.send(item, entity, token);
    // After the sheet has ended the owner's item stands for something else:
    // the links of this request must not land in it.
    if (!self || m_model.hasEnded())
        co_return;
    m_requesting = false;
    handleAnswer(answer);
    showButtons();
}

void sectionVisiosView::handleAnswer(const MeetEventAnswer &answer)
{
    using Outcome = MeetEventAnswer::Outcome;
    switch (answer.outcome) {
    case Outcome::meet:
        // Both addresses go into the description and both open buttons appear; no message is set.
        appendMeetLinks(answer.meetLink, answer.eventLink);
        return;
    case Outcome::eventOnly: {
        // The event exists: keep its address, and say why no meeting came, so
        // that nobody creates a second event.
        const QStringList links{answer.eventLink};
        m_model.edit([&links](Sprint &s) { s.description = appendedLinks(s.description, links); });
        m_eventLink = answer.eventLink;
        m_model.setMessage(QStringLiteral(
            "Événement Google Calendar créé sans lien Meet : son adresse a été ajoutée à la description."));
        return;
    }
    case Outcome::httpError:
        // The status fills %1, so a refusal with 403 reads "statut HTTP 403".
        m_model.setMessage(
            QStringLiteral("Google Calendar a refusé de créer l'événement (statut HTTP %1).").arg(answer.status));
        return;
    case Outcome::transportError:
        m_model.setMessage(QStringLiteral("Google Calendar injoignable : ") + answer.error);
        return;
    case Outcome::notJson:
    // Any answer that brought no usable link gets the same message.
    case Outcome::noLinks:
    case Outcome::noData:
        m_model.setMessage(QStringLiteral("Aucun lien Meet reçu de Google Calendar."));
        return;
    }
}

void sectionVisiosView::appendMeetLinks(const QString &meet, const QString &event)
{
    console(QStringLiteral("Lien de visioconférence Google Meet: ") + meet);
    console(QStringLiteral("Lien de l'evenement Google Meet: ") + event);
    const QStringList links{meet, event};
    m_model.edit([&links](Sprint &s) { s.description = appendedLinks(s.description, links); });
    m_meetLink = meet;
    m_eventLink = event;
}

QString sectionVisiosView::appendedLinks(const std::optional<QString> &description, const QStringList &links)
{
    // A missing description counts as empty and then gets no leading newline: none plus two links
    // gives "meet\nevent", while "Notes" gives "Notes\nmeet\nevent".
    QString text = description.value_or(QString());
    if (!text.isEmpty())
        text += u'\n';
    return text + links.join(u'\n');
}

void sectionVisiosView::openLink(const std::optional<QString> &link)
{
    if (!link)
        return;
    // StrictMode marks a malformed address invalid instead of mending it, and an invalid address
    // is not opened.
    const QUrl url(*link, QUrl::StrictMode);
    if (url.isValid())
        Browser::open(url);
}
