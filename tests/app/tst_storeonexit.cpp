// The cache store writes after the turn of the event loop, off the main
// thread; where the program ends or starts a new copy of itself right after a
// change, the file holds the change first: the new copy reads it at once, and
// an ending program has no later turn.
#include "ScriptedAlerts.h"
#include "ServiceFixture.h"
#include "StoreFile.h"

#include "kit/DataReset.h"
#include "platform/Relaunch.h"
#include "service/Caches.h"
#include "shell/MyApp.h"
#include "shell/PrefView.h"

#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

enum class Exit { quit, relaunch, preferencesReset };
Q_DECLARE_METATYPE(Exit)

class TstStoreOnExit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void fileHoldsTheLastChange_data();
    void fileHoldsTheLastChange();

private:
    std::unique_ptr<ServiceFixture> m_fixture;
    std::unique_ptr<QuorvelAPI> m_api;
};

void TstStoreOnExit::init()
{
    m_fixture = std::make_unique<ServiceFixture>();
    QVERIFY(m_fixture->ok());
    m_api = m_fixture->makeApi();
}

void TstStoreOnExit::cleanup()
{
    m_api.reset();
    m_fixture.reset();
    Relaunch::setLauncher({});
}

void TstStoreOnExit::fileHoldsTheLastChange_data()
{
    QTest::addColumn<Exit>("exit");
    QTest::newRow("quitting: the application goes") << Exit::quit;
    QTest::newRow("relaunch: the new copy starts") << Exit::relaunch;
    QTest::newRow("reset in the preferences, then relaunch") << Exit::preferencesReset;
}

// The last change is made while an earlier write of megabytes is under way
// with no turn of the event loop after it, or is itself in a write of
// megabytes that has just begun: the file holds it when the application has
// gone, or when the new copy is started (read in the launcher, where the new
// copy would start reading). 8 MB make a write of tens of milliseconds, where
// the turns between take microseconds: a relaunch that trusted the write
// under way without waiting for it found the file without the change, with
// 4 MB as with 24, beside memory-heavy loops too.
void TstStoreOnExit::fileHoldsTheLastChange()
{
    QFETCH(Exit, exit);
    KeyValueStore &store = m_fixture->cache;
    const QString path = store.path();
    for (const QString &key : DataReset::cachedKeys())
        store.set(key, "[]");
    QVERIFY(store.synchronize());
    const QByteArray colours = R"({"tom":"#112233"})";

    // Megabytes being written, then the last change.
    const auto change = [&] {
        store.set(u"ballast"_s, QByteArray(8 << 20, 'b'));
        QCoreApplication::processEvents();
        if (!store.writePending())
            qWarning("the write of megabytes was over before the last change");
        store.remove(u"ballast"_s);
        store.set(CacheKeys::usersColorData, colours);
    };
    bool launched = false;
    std::optional<storefile::Values> atLaunch;
    Relaunch::setLauncher([&](const QString &, const QStringList &) {
        launched = true;
        atLaunch = storefile::values(path);
        return true;
    });
    bool ended = false;

    switch (exit) {
    case Exit::quit: {
        auto app = std::make_unique<MyApp>(m_fixture->config(), m_api.get());
        change();
        app.reset();
        break;
    }
    case Exit::relaunch:
        change();
        QVERIFY(DataReset::relaunchApplication(store, [&] { ended = true; }));
        QVERIFY(launched);
        QTRY_VERIFY_WITH_TIMEOUT(ended, 120000); // before `ended` goes
        break;
    case Exit::preferencesReset: {
        ScriptedAlerts alerts;
        alerts.answer(u"Relancer l'application"_s);
        PrefView panel(*m_api);
        panel.setTerminate([&] { ended = true; });
        panel.resetButton()->click();
        // Made in the click's turn: the alert and the relaunch come on the
        // next, as the write of these megabytes begins.
        store.set(u"ballast"_s, QByteArray(8 << 20, 'b'));
        store.set(CacheKeys::usersColorData, colours);
        QTRY_VERIFY_WITH_TIMEOUT(ended, 120000);
        QVERIFY(launched);
        break;
    }
    }

    const std::optional<storefile::Values> read = launched ? atLaunch : storefile::values(path);
    QVERIFY2(read, "the file is not in the store's form");
    const storefile::Values &values = *read;
    QCOMPARE(values.value(CacheKeys::usersColorData), colours);
    QCOMPARE(values.contains(u"ballast"_s), exit == Exit::preferencesReset);
    for (const QString &key : DataReset::cachedKeys())
        QCOMPARE(values.contains(key), exit != Exit::preferencesReset);
}

QTEST_MAIN(TstStoreOnExit)
#include "tst_storeonexit.moc"
