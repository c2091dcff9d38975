// The cache store writes after the turn of the event loop, off the main
// thread; where the program ends or starts a new copy of itself right after a
// change, the file holds the change first: the new copy reads it at once, and
// an ending program has no later turn.
#include "ScriptedAlerts.h"
#include "ServiceFixture.h"

#include "kit/DataReset.h"
#include "platform/Relaunch.h"
#include "service/Caches.h"
#include "shell/MyApp.h"
#include "shell/PrefView.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The keys of the file and their values, read with nothing of the store's own.
QHash<QString, QByteArray> valuesInFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QHash<QString, QByteArray> values;
    const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
    for (auto it = root.begin(); it != root.end(); ++it)
        values.insert(it.key(), QByteArray::fromBase64(it->toString().toLatin1()));
    return values;
}

} // namespace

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
// copy would start reading).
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
        store.set(u"ballast"_s, QByteArray(24 << 20, 'b'));
        QCoreApplication::processEvents();
        if (!store.writePending())
            qWarning("the write of megabytes was over before the last change");
        store.remove(u"ballast"_s);
        store.set(CacheKeys::usersColorData, colours);
    };
    std::optional<QHash<QString, QByteArray>> atLaunch;
    Relaunch::setLauncher([&](const QString &, const QStringList &) {
        atLaunch = valuesInFile(path);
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
        QVERIFY(atLaunch);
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
        store.set(u"ballast"_s, QByteArray(24 << 20, 'b'));
        store.set(CacheKeys::usersColorData, colours);
        QTRY_VERIFY_WITH_TIMEOUT(ended, 120000);
        QVERIFY(atLaunch);
        break;
    }
    }

    const QHash<QString, QByteArray> values = atLaunch ? *atLaunch : valuesInFile(path);
    QCOMPARE(values.value(CacheKeys::usersColorData), colours);
    QCOMPARE(values.contains(u"ballast"_s), exit == Exit::preferencesReset);
    for (const QString &key : DataReset::cachedKeys())
        QCOMPARE(values.contains(key), exit != Exit::preferencesReset);
}

QTEST_MAIN(TstStoreOnExit)
#include "tst_storeonexit.moc"
