// The sheet opened against the stand-in service, with a fake Google sign-in
// and a local fake of the Google Calendar API; shared by the sheet's tests.
#pragma once

#include "EditorWorld.h"
#include "RawHttpServer.h"
#include "ScriptedAlerts.h"

#include "editor/DescriptionEdit.h"
#include "editor/EditorControls.h"
#include "editor/EditorModel.h"
#include "editor/SprintView.h"
#include "editor/footerResaView.h"
#include "editor/footerView.h"
#include "editor/headerView.h"
#include "editor/sectionChangeProjectView.h"
#include "editor/sectionDateView.h"
#include "editor/sectionDescriptionView.h"
#include "editor/sectionEvenementView.h"
#include "editor/sectionTeamView.h"
#include "editor/sectionVisiosView.h"
#include "platform/Browser.h"
#include "platform/Errors.h"
#include "platform/GoogleSignIn.h"

#include "kit/Palette.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTimeEdit>
#include <QToolButton>
#include <QWindow>

#include <optional>

namespace editortest {

using namespace Qt::StringLiterals;

// A Google sign-in with a remembered account (or none) and a fixed token.
class FakeSignIn : public GoogleSignIn
{
public:
    std::optional<GoogleAccount> remembered;
    std::optional<GoogleAccount> current;
    QString token = u"ya29.fake-token"_s;

    void configure(const QString &, const QString &) override {}
    bool isConfigured() const override { return true; }
    bool handle(const QUrl &) override { return false; }
    QCoro::Task<GoogleAccount> signIn(QStringList) override
    {
        current = GoogleAccount{u"me@example.org"_s};
        // co_return moves what it is given: hand it a copy.
        GoogleAccount account = *current;
        co_return account;
    }
    QCoro::Task<std::optional<GoogleAccount>> restorePreviousSignIn() override
    {
        current = remembered;
        std::optional<GoogleAccount> account = remembered;
        co_return account;
    }
    void signOut() override { current.reset(); }
    std::optional<GoogleAccount> currentUser() const override { return current; }
    QCoro::Task<QString> freshAccessToken() override
    {
        if (!current)
            throw QuorvelError(u"personne n'est connecté"_s);
        QString copy = token;
        co_return copy;
    }
};

inline const QByteArray meetAnswer = "{\"htmlLink\": \"https://www.google.com/calendar/event?eid=abc\", \"conferenceData\":"
                              " {\"entryPoints\": [{\"uri\": \"https://meet.google.com/abc-defg-hij\"}]}}";

inline QStringList sectionTitles(const SprintView &sheet)
{
    QStringList out;
    for (QWidget *w : sheet.sections())
        out.append(w->findChild<SectionBox *>()->title());
    return out;
}


// Opens sheets as the week grid does and counts the callbacks.
class SheetFixture
{
protected:
    void setUp()
    {
        m_world = std::make_unique<World>();
        m_alerts = std::make_unique<ScriptedAlerts>();
        m_signIn = std::make_unique<FakeSignIn>();
        GoogleSignIn::setShared(m_signIn.get());
        m_google = std::make_unique<RawHttpServer>();
        QVERIFY(m_google->listen());
        m_results = m_removes = m_cancels = 0;
        m_opened.clear();
        Browser::setOpener([this](const QUrl &url) { m_opened.append(url); });
        Settings::instance().setValue(Keys::userName, QStringLiteral("ana"));
    }

    void tearDown()
    {
        m_sheet.reset();
        GoogleSignIn::setShared(nullptr);
        m_signIn.reset();
        m_google.reset();
        m_alerts.reset();
        // Removed while the world's folder is there: its settings file is
        // written as the world goes, and a later write would make the folder
        // again and leave it behind.
        Settings::instance().remove(Keys::userName);
        Settings::instance().remove(Keys::userEntity);
        m_world.reset();
        Browser::setOpener({});
    }

    // The sheets opened from now on talk to the service through a fault
    // proxy (m_world->fx.faults()), on a world of their own.
    void throughFaultProxy()
    {
        m_world.reset();
        m_world = std::make_unique<World>(true);
        Settings::instance().setValue(Keys::userName, QStringLiteral("ana"));
    }

    // With its frame's top-left corner at `at` when given, else where the
    // window system puts it.
    SprintView &open(SprintViewType mode, const Sprint &item, std::optional<QPoint> at = std::nullopt)
    {
        m_item = item;
        Sprint placeholder;
        placeholder.id = Sprint::unsavedId;
        SprintView::Callbacks callbacks{[this] { ++m_results; }, [this] { ++m_removes; }, [this] { ++m_cancels; }};
        m_sheet = std::make_unique<SprintView>(*m_world->api, &m_item, placeholder, mode, callbacks);
        m_sheet->setCalendarApi(m_google->baseUrl());
        if (at)
            m_sheet->move(*at);
        m_sheet->show();
        if (!QTest::qWaitForWindowExposed(m_sheet.get()))
            qWarning("the sheet was not exposed");
        return *m_sheet;
    }

    template<typename W>
    void click(W *widget)
    {
        QVERIFY(widget);
        QVERIFY(widget->isVisible());
        QTest::mouseClick(widget, Qt::LeftButton);
    }

    std::unique_ptr<World> m_world;
    std::unique_ptr<ScriptedAlerts> m_alerts;
    std::unique_ptr<FakeSignIn> m_signIn;
    std::unique_ptr<RawHttpServer> m_google;
    Sprint m_item;
    std::unique_ptr<SprintView> m_sheet;
    int m_results = 0;
    int m_removes = 0;
    int m_cancels = 0;
    QList<QUrl> m_opened;
};

} // namespace editortest
