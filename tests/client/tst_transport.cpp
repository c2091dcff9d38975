// The HTTP client under answers that go wrong after the service has carried a
// request out (through a fault proxy in front of the stand-in service): a
// write is never sent twice by the transport, a broken answer is a transport
// failure whatever its status line said, every request ends in bounded time
// and size, an answer's head included (against a service that never ends
// one), and the client's own texts are French.
#include "RawHttpServer.h"
#include "ServiceFixture.h"
#include "TestAwait.h"
#include "TimeRatio.h"
#include "Watchdog.h"

#include "platform/Errors.h"
#include "platform/HttpClient.h"
#include "service/QuorvelAPI.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>


using namespace Qt::StringLiterals;
using Fault = FaultProxy::Fault;

namespace {

const QString userQuery =
    u"{\n    User(\n        limit: 30\n    )\n    {\n        id\n        pseudo\n        entity\n    }\n}"_s;

QJsonObject storedCopy()
{
    return QJsonObject{{"id", "11"},           {"title", "Revue"},          {"time", 0.125},
                       {"start_date", "2025-03-10"}, {"start_hour", "09:00"}, {"end_date", "2025-03-10"},
                       {"end_hour", "10:00"},  {"assigned_people", "ana"}, {"project_id", "45"},
                       {"last_update", "2025-03-01 10:00:00"}};
}

Sprint newItem()
{
    Sprint s;
    s.id = Sprint::unsavedId;
    s.title = u"Atelier"_s;
    s.project_id = u"45"_s;
    s.start_date = u"2025-03-11"_s;
    s.start_hour = u"14:00"_s;
    s.end_date = u"2025-03-11"_s;
    s.end_hour = u"15:00"_s;
    s.assigned_people = u"ana"_s;
    return s;
}

// One call of the client, by name: a read or one of the item writes.
QCoro::Task<> call(QuorvelAPI &api, QString name)
{
    if (name == u"read") {
        co_await api.read(u"/user/"_s, userQuery);
    } else if (name == u"create") {
        co_await api.createSprint(newItem());
    } else if (name == u"update") {
        Sprint changed = Sprint::fromJson(storedCopy());
        changed.end_hour = u"11:00"_s;
        co_await api.updateSprint(changed);
    } else if (name == u"delete") {
        co_await api.deleteSprint(11);
    } else {
        qFatal("no call named %s", qPrintable(name));
    }
}

struct Target {
    QByteArray method;
    QString path;
};

Target targetOf(const QString &name)
{
    if (name == u"read")
        return {"GET", u"/user/"_s};
    if (name == u"create")
        return {"POST", u"/sprint/"_s};
    if (name == u"update")
        return {"PUT", u"/sprint/"_s};
    return {"DELETE", u"/sprint/"_s};
}

} // namespace

class TstTransport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void writesGoOutOnce_data();
    void writesGoOutOnce();
    void readGoesOnceMore_data();
    void readGoesOnceMore();
    void writeRefusedAtConnect_data();
    void writeRefusedAtConnect();
    void brokenAnswers_data();
    void brokenAnswers();
    void boundedTransfers_data();
    void boundedTransfers();
    void endlessHead_data();
    void endlessHead();

private:
    std::unique_ptr<ServiceFixture> m_fx;
    std::unique_ptr<QuorvelAPI> m_api;
};

void TstTransport::init()
{
    m_fx = std::make_unique<ServiceFixture>();
    QVERIFY(m_fx->ok());
    m_fx->service.setRecords(u"Sprint"_s, QJsonArray{storedCopy()});
    m_fx->service.setRecords(u"User"_s, QJsonArray{QJsonObject{{"id", "1"}, {"pseudo", "ana"}, {"entity", "tessaro"}}});
    m_fx->faults();
    m_api = m_fx->makeApi();
}

void TstTransport::cleanup()
{
    m_api.reset();
    m_fx.reset();
    HttpClient::shared().setTimeoutMs(HttpClient::defaultTimeoutMs);
    HttpClient::shared().setMaxAnswerBytes(HttpClient::defaultMaxAnswerBytes);
}

void TstTransport::writesGoOutOnce_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("relayed");
    QTest::addColumn<QStringList>("stored"); // ids on the service afterwards

    // Each write reaches the service once, is carried out there, and its
    // answer is lost: the call fails, its outcome unknown to the client.
    for (const Fault fault : {Fault::reset, Fault::close}) {
        const char *how = fault == Fault::reset ? "reset" : "closed";
        QTest::addRow("create, %s", how) << u"create"_s << fault << 1 << QStringList{u"11"_s, u"12"_s};
        QTest::addRow("update, %s", how) << u"update"_s << fault << 1 << QStringList{u"11"_s};
        QTest::addRow("delete, %s", how) << u"delete"_s << fault << 1 << QStringList{};
        // A read may be sent again: it changes nothing, and the second one is answered.
        QTest::addRow("read, %s", how) << u"read"_s << fault << 2 << QStringList{u"11"_s};
    }
}

// The call follows a read whose connection is kept: the lost answer comes on
// a connection the client had reason to think alive, the case in which a
// transport sends a request again by itself.
void TstTransport::writesGoOutOnce()
{
    QFETCH(QString, name);
    QFETCH(Fault, fault);
    QFETCH(int, relayed);
    QFETCH(QStringList, stored);
    const Target target = targetOf(name);
    const auto before = awaitTask(call(*m_api, u"read"_s));
    QVERIFY2(before.finished && !before.failed(), qPrintable(before.errorText()));
    QCOMPARE(m_fx->faults().connections(), 1);
    const int relayedBefore = m_fx->faults().relayed(target.method, target.path);
    m_fx->faults().breakNext(target.method, target.path, fault);

    const auto out = awaitTask(call(*m_api, name));
    QVERIFY(out.finished);
    QCOMPARE(m_fx->faults().relayed(target.method, target.path) - relayedBefore, relayed);
    QStringList ids;
    for (const QJsonValue &v : m_fx->service.records(u"Sprint"_s))
        ids.append(v.toObject().value("id").toString());
    ids.sort();
    QCOMPARE(ids, stored);
    if (HttpClient::isRepeatable(target.method)) {
        QVERIFY2(!out.failed(), qPrintable(out.errorText()));
        return;
    }
    std::exception_ptr holder;
    QVERIFY2(errorAs<TransportError>(out, holder), qPrintable(out.errorText()));
    QVERIFY(outcomeUnknown(out.error));
    QCOMPARE(out.errorText(), u"La connexion au service a été coupée avant sa réponse."_s);
}

namespace {

// The call's deadline in readGoesOnceMore, and the delays of the row whose
// read is dropped late, chosen in units of that deadline (D): the first
// read's connection closes at 0.6 D, and the read sent again is answered
// 0.7 D after it is carried out. Within the call's one deadline, that answer
// (at 1.3 D at the soonest) comes 0.3 D too late, and only a busier event
// loop makes it later; with a fresh deadline for the second read (until
// 1.6 D at the soonest), it would come 0.3 D in time. The first read has
// 0.4 D to be carried out before its close would miss the deadline. Beside
// sixteen memory-copying loops, under the sanitizers too, the call ran out of
// time every time; with a fresh deadline for each read it was answered every
// time on a machine without those loops.
constexpr int readDeadlineMs = 3000;
constexpr int readClosedLateMs = 1800;
constexpr int readAnsweredLateMs = 2100;

} // namespace

void TstTransport::readGoesOnceMore_data()
{
    QTest::addColumn<int>("dropped"); // reads whose connection is closed without an answer
    QTest::addColumn<bool>("late");   // the first held 0.6 D, the second answered 0.7 D after it came
    QTest::addColumn<int>("relayed");
    QTest::addColumn<QString>("failure"); // empty: answered

    const QString lost = u"La connexion au service a été coupée avant sa réponse."_s;
    QTest::newRow("dropped once, then answered") << 1 << false << 2 << QString();
    QTest::newRow("dropped every time") << 5 << false << 2 << lost;
    // The second read has what is left of the call's time, not all of it
    // again: its answer comes past the call's deadline.
    QTest::newRow("dropped late, then answered late")
        << 1 << true << 2 << u"Le service n'a pas répondu à temps (délai de 3 s dépassé)."_s;
}

// A read changes nothing, so the client sends it once more when its
// connection ends before any answer, and only once. The read is the call's
// first: its connection is a new one, which curl never sends again by
// itself, so whatever goes twice is the client's doing.
void TstTransport::readGoesOnceMore()
{
    QFETCH(int, dropped);
    QFETCH(bool, late);
    QFETCH(int, relayed);
    QFETCH(QString, failure);
    HttpClient::shared().setTimeoutMs(readDeadlineMs);
    m_fx->faults().setCloseLateMs(readClosedLateMs);
    m_fx->faults().setSlowMs(readAnsweredLateMs);
    m_fx->faults().breakNext("GET", u"/user/"_s, late ? Fault::closeLate : Fault::close, dropped);
    if (late)
        m_fx->faults().breakNext("GET", u"/user/"_s, Fault::slow);

    QElapsedTimer clock;
    clock.start();
    const auto out = awaitTask(call(*m_api, u"read"_s), 20000);
    const qint64 took = clock.elapsed();
    QVERIFY2(out.finished, "the read did not end within 20 s");
    QCOMPARE(m_fx->faults().relayed("GET", u"/user/"_s), relayed);
    QCOMPARE(m_fx->faults().connections(), relayed);
    if (failure.isEmpty()) {
        QVERIFY2(!out.failed(), qPrintable(out.errorText()));
        return;
    }
    // A fresh deadline for the second read would have let it be answered:
    // the outcome tells, whatever the machine's speed.
    std::exception_ptr holder;
    QVERIFY2(errorAs<TransportError>(out, holder), qPrintable(out.errorText()));
    QCOMPARE(out.errorText(), failure);
    // Not before the deadline, either (curl counts it in whole milliseconds).
    if (late)
        QVERIFY2(took >= readDeadlineMs - 100, qPrintable(QString::number(took)));
}

// A write that could not even connect was not carried out, and is told so.
void TstTransport::writeRefusedAtConnect_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("create") << u"create"_s;
    QTest::newRow("update") << u"update"_s;
    QTest::newRow("delete") << u"delete"_s;
}

void TstTransport::writeRefusedAtConnect()
{
    QFETCH(QString, name);
    const auto before = awaitTask(call(*m_api, u"read"_s));
    QVERIFY2(before.finished && !before.failed(), qPrintable(before.errorText()));
    m_fx->faults().refuseConnections();

    const auto out = awaitTask(call(*m_api, name));
    QVERIFY(out.finished);
    const Target target = targetOf(name);
    QCOMPARE(m_fx->faults().relayed(target.method, target.path), 0);
    std::exception_ptr holder;
    const TransportError *error = errorAs<TransportError>(out, holder);
    QVERIFY2(error, qPrintable(out.errorText()));
    QVERIFY(error->nothingSent());
    QVERIFY(!outcomeUnknown(out.error));
    QVERIFY2(out.errorText().startsWith(u"Connexion refusée par 127.0.0.1:"_s), qPrintable(out.errorText()));
}

void TstTransport::brokenAnswers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");

    const QString cutOff = u"La réponse du service a été coupée avant sa fin."_s;
    for (const QString &name : {u"read"_s, u"create"_s}) {
        QTest::addRow("%s, cut off", qPrintable(name)) << name << Fault::cutOff << u"transport"_s << cutOff;
        QTest::addRow("%s, not JSON", qPrintable(name)) << name << Fault::garbled << u"decoding"_s << QString();
        QTest::addRow("%s, 500", qPrintable(name))
            << name << Fault::serverError << u"status"_s << u"Le service a répondu avec le statut 500."_s;
    }
}

void TstTransport::brokenAnswers()
{
    QFETCH(QString, name);
    QFETCH(Fault, fault);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    const Target target = targetOf(name);
    m_fx->faults().breakNext(target.method, target.path, fault);

    const auto out = awaitTask(call(*m_api, name));
    QVERIFY(out.finished);
    QCOMPARE(m_fx->faults().relayed(target.method, target.path), 1);
    std::exception_ptr holder;
    if (kind == u"transport")
        QVERIFY2(errorAs<TransportError>(out, holder), qPrintable(out.errorText()));
    else if (kind == u"decoding")
        QVERIFY2(errorAs<DecodingError>(out, holder), qPrintable(out.errorText()));
    else
        QVERIFY2(errorAs<HttpStatusError>(out, holder), qPrintable(out.errorText()));
    if (!text.isEmpty())
        QCOMPARE(out.errorText(), text);
    // Each may hide a write the service carried out.
    QVERIFY(outcomeUnknown(out.error));
}

void TstTransport::boundedTransfers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("mostFed"); // the most the client may have let the proxy send; -1: any

    const QString late = u"Le service n'a pas répondu à temps (délai de 2 s dépassé)."_s;
    const QString large = u"La réponse du service est trop volumineuse (plus de 1 Mo)."_s;
    const qint64 any = -1;
    QTest::newRow("read, no answer") << u"read"_s << Fault::hang << late << any;
    QTest::newRow("read, a byte at a time") << u"read"_s << Fault::trickle << late << any;
    QTest::newRow("write, a byte at a time") << u"create"_s << Fault::trickle << late << any;
    // Dropped on its announced length, before its body is read.
    QTest::newRow("read, 400 MB announced") << u"read"_s << Fault::flood << large << qint64(512 * 1024);
    // Dropped once the cap is passed: the cap, what the client reads at a
    // time and the buffers on the way, far below what flows in the 1.5 s
    // deadline (over 15 MB).
    QTest::newRow("read, no end announced") << u"read"_s << Fault::floodUnannounced << large << qint64(4 * 1024 * 1024);
}

// Every bound is checked on its own: without the deadline the first three
// rows never end, without the cap the last two end at the deadline with the
// wrong text. Code that spins instead of returning (a cap check that leaves
// the read loop without reading) is ended by the watchdog.
void TstTransport::boundedTransfers()
{
    QFETCH(QString, name);
    QFETCH(Fault, fault);
    QFETCH(QString, text);
    QFETCH(qint64, mostFed);
    HttpClient::shared().setTimeoutMs(1500);
    HttpClient::shared().setMaxAnswerBytes(1024 * 1024);
    const Target target = targetOf(name);
    m_fx->faults().breakNext(target.method, target.path, fault);

    TaskOutcome<void> out;
    {
        Watchdog watchdog("a transfer bounded to 1.5 s and 1 MB", 15000);
        out = awaitTask(call(*m_api, name), 10000);
    }
    QVERIFY2(out.finished, "the request did not end within 10 s, over six times its deadline");
    std::exception_ptr holder;
    QVERIFY2(errorAs<TransportError>(out, holder), qPrintable(out.errorText()));
    QCOMPARE(out.errorText(), text);
    QCOMPARE(m_fx->faults().relayed(target.method, target.path), 1);
    if (mostFed >= 0)
        QVERIFY2(m_fx->faults().fed() <= mostFed, qPrintable(QString::number(m_fx->faults().fed())));
}

namespace {

struct TimedCall {
    TaskOutcome<void> out;
    qint64 cpu = 0; // the call's processor time on this thread, the server's included, ns
};

// The call `name` to `server` in place of the service, with the fixture's
// other settings; only the call itself is timed.
TimedCall timedCallAt(ServiceFixture &fx, const QUrl &server, const QString &name)
{
    Config config = fx.config();
    config.serviceUrl = server.toString();
    QuorvelAPI::Options options;
    options.startUp = false;
    options.tokenTimer = false;
    options.cache = &fx.cache;
    QuorvelAPI api(config, options);
    TimedCall t;
    t.cpu = timeratio::threadTimeOf([&] { t.out = awaitTask(call(api, name), 10000); });
    return t;
}

} // namespace

// A service that starts an answer and never ends its head. The request ends
// as soon as the head passes its limit, long before the deadline, having
// taken little of what the service sent: the client neither keeps the head
// nor spends its time reading it.
void TstTransport::endlessHead_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("piece");

    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    for (const QString &name : {u"read"_s, u"create"_s}) {
        QTest::addRow("%s, one header line without end", qPrintable(name)) << name << ok + "X-Pad: " << QByteArray("a");
        QTest::addRow("%s, header lines without end", qPrintable(name)) << name << ok << QByteArray("X-Pad: aaaa\r\n");
    }
    QTest::newRow("read, a status line without end") << u"read"_s << QByteArray("HTTP/1.1 200 ") << QByteArray("O");
    QTest::newRow("read, interim answers without end")
        << u"read"_s << QByteArray() << QByteArray("HTTP/1.1 100 Continue\r\n\r\n");
}

// The processor time is compared with the same call made sixteen times to a
// service whose head, of the same pieces, ends after a sixteenth of the
// limit (4 KiB): as many head bytes read and looked at, in the same way, with
// the cost of a call sixteen times over. Work done once per head byte costs
// the same both ways; work that grows with the head kept so far (a head
// searched anew for its end at each line) costs sixteen times as much on the
// endless head. Taken in turn, least of five rounds, on the thread's own
// processor time.
// Measured here (least of five rounds, as the test takes it): today's code at
// most 3.7 times the reference beside sixteen memory-copying loops (release),
// 0.9 under the sanitizers; the head kept and searched anew for its end at each line, at
// least 9.0 times without those loops. The bound, 6 times, lies near their
// geometric middle. The rows of one line without end never reach the
// client's head callback (curl holds a line until it ends) and stay well
// below it either way.
void TstTransport::endlessHead()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, piece);
    // The deadline (30 s) is far beyond this test's wait.
    QCOMPARE(HttpClient::shared().timeoutMs(), HttpClient::defaultTimeoutMs);
    const QString tooLong = u"L'en-tête de la réponse du service est trop long (plus de 64 Kio)."_s;
    constexpr int times = 16;

    {
        RawHttpServer hostile;
        QVERIFY(hostile.listen());
        hostile.setEndlessHead(start, piece);
        const TimedCall t = timedCallAt(*m_fx, hostile.baseUrl(), name);
        QVERIFY2(t.out.finished, "the head was still being read after 10 s");
        std::exception_ptr holder;
        QVERIFY2(errorAs<TransportError>(t.out, holder), qPrintable(t.out.errorText()));
        QCOMPARE(t.out.errorText(), tooLong);
        QCOMPARE(hostile.captured().size(), 1);
        // The connection is closed, and what the service got the system to
        // take is the limit and the buffers on the way, not megabytes.
        QTRY_COMPARE_WITH_TIMEOUT(hostile.openConnections(), 0, 20000);
        QVERIFY2(hostile.endlessBytes() < 2 * 1024 * 1024, qPrintable(QString::number(hostile.endlessBytes())));
    }

    const auto endless = [&]() -> qint64 {
        RawHttpServer hostile;
        if (!hostile.listen())
            return 0;
        hostile.setEndlessHead(start, piece);
        const TimedCall t = timedCallAt(*m_fx, hostile.baseUrl(), name);
        const bool ended = t.out.finished && t.out.errorText() == tooLong
            && QTest::qWaitFor([&] { return hostile.openConnections() == 0; }, 20000);
        return ended ? t.cpu : 0;
    };
    // The same pieces, ended after 4 KiB, and an answer without a body.
    QByteArray ended = start;
    while (ended.size() < HttpClient::maxHeadBytes / times)
        ended += piece;
    if (ended.endsWith("\r\n\r\n"))
        ended += "HTTP/1.1 200 OK\r\n"; // after interim answers, a final one
    else if (!ended.endsWith("\r\n"))
        ended += "\r\n";
    ended += "Content-Length: 0\r\n\r\n";
    const auto reference = [&]() -> qint64 {
        RawHttpServer finite;
        if (!finite.listen())
            return 0;
        finite.setRawReply(ended);
        qint64 cpu = 0;
        for (int i = 0; i < times; ++i) {
            const TimedCall t = timedCallAt(*m_fx, finite.baseUrl(), name);
            // An empty answer: the call fails once it has read the head.
            if (!t.out.finished || t.out.errorText() == tooLong)
                return 0;
            cpu += t.cpu;
        }
        return finite.captured().size() == times ? cpu : 0;
    };
    const timeratio::Least least = timeratio::least(endless, reference, 6);
    qInfo("%s", qPrintable(least.text()));
    QVERIFY2(least.within(), qPrintable(least.text()));
}

QTEST_GUILESS_MAIN(TstTransport)
#include "tst_transport.moc"
