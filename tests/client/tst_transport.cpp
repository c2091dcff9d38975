// The HTTP client under answers that go wrong after the service has carried a
// request out (through a fault proxy in front of the stand-in service): a
// write is never sent twice by the transport, a broken answer is a transport
// failure whatever its status line said, every request ends in bounded time
// and size, an answer's head included (against a service that never ends
// one), and the client's own texts are French.
#include "RawHttpServer.h"
#include "ServiceFixture.h"
#include "TestAwait.h"
#include "ThreadClock.h"
#include "Watchdog.h"

#include "platform/Errors.h"
#include "platform/HttpClient.h"
#include "service/QuorvelAPI.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>

#include <ctime>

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

void TstTransport::readGoesOnceMore_data()
{
    QTest::addColumn<int>("dropped"); // reads whose connection is closed without an answer
    QTest::addColumn<bool>("late");   // each held a second and a quarter first
    QTest::addColumn<int>("relayed");
    QTest::addColumn<QString>("failure"); // empty: answered

    const QString lost = u"La connexion au service a été coupée avant sa réponse."_s;
    QTest::newRow("dropped once, then answered") << 1 << false << 2 << QString();
    QTest::newRow("dropped every time") << 5 << false << 2 << lost;
    // The second read has what is left of the call's two seconds, not two more.
    QTest::newRow("dropped late, then held")
        << 1 << true << 2 << u"Le service n'a pas répondu à temps (délai de 2 s dépassé)."_s;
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
    HttpClient::shared().setTimeoutMs(2000);
    m_fx->faults().setCloseLateMs(1250);
    m_fx->faults().breakNext("GET", u"/user/"_s, late ? Fault::closeLate : Fault::close, dropped);
    if (late)
        m_fx->faults().breakNext("GET", u"/user/"_s, Fault::hang);

    QElapsedTimer clock;
    clock.start();
    const auto out = awaitTask(call(*m_api, u"read"_s), 10000);
    const qint64 took = clock.elapsed();
    QVERIFY2(out.finished, "the read did not end within 10 s");
    QCOMPARE(m_fx->faults().relayed("GET", u"/user/"_s), relayed);
    QCOMPARE(m_fx->faults().connections(), relayed);
    if (failure.isEmpty()) {
        QVERIFY2(!out.failed(), qPrintable(out.errorText()));
        return;
    }
    std::exception_ptr holder;
    QVERIFY2(errorAs<TransportError>(out, holder), qPrintable(out.errorText()));
    QCOMPARE(out.errorText(), failure);
    if (late) {
        // A fresh deadline for the second read would end it 1.25 s later.
        QVERIFY2(took >= 1900 && took < 2900, qPrintable(QString::number(took)));
    }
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
        out = awaitTask(call(*m_api, name), 5000);
    }
    QVERIFY2(out.finished, "the request did not end within 5 s, over three times its deadline");
    std::exception_ptr holder;
    QVERIFY2(errorAs<TransportError>(out, holder), qPrintable(out.errorText()));
    QCOMPARE(out.errorText(), text);
    QCOMPARE(m_fx->faults().relayed(target.method, target.path), 1);
    if (mostFed >= 0)
        QVERIFY2(m_fx->faults().fed() <= mostFed, qPrintable(QString::number(m_fx->faults().fed())));
}

namespace {

qint64 processCpuNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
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

void TstTransport::endlessHead()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, piece);
    RawHttpServer hostile;
    QVERIFY(hostile.listen());
    hostile.setEndlessHead(start, piece);
    Config config = m_fx->config();
    config.serviceUrl = hostile.baseUrl().toString();
    QuorvelAPI::Options options;
    options.startUp = false;
    options.tokenTimer = false;
    options.cache = &m_fx->cache;
    QuorvelAPI api(config, options);
    // The deadline (30 s) is far beyond this test's wait.
    QCOMPARE(HttpClient::shared().timeoutMs(), HttpClient::defaultTimeoutMs);

    const qint64 cpuBefore = processCpuNanoseconds();
    const auto out = awaitTask(call(api, name), 10000);
    QVERIFY2(out.finished, "the head was still being read after 10 s");
    const qint64 cpu = processCpuNanoseconds() - cpuBefore;
    std::exception_ptr holder;
    QVERIFY2(errorAs<TransportError>(out, holder), qPrintable(out.errorText()));
    QCOMPARE(out.errorText(), u"L'en-tête de la réponse du service est trop long (plus de 64 Kio)."_s);
    QCOMPARE(hostile.captured().size(), 1);
    // The connection is closed, and what the service got the system to take
    // is the limit and the buffers on the way, not megabytes.
    QTRY_COMPARE(hostile.openConnections(), 0);
    QVERIFY2(hostile.endlessBytes() < 2 * 1024 * 1024, qPrintable(QString::number(hostile.endlessBytes())));
    // Reading 64 KiB takes milliseconds (the service's writing included).
    QVERIFY2(cpu < qint64(500'000'000) * sanitizerSlowdown, qPrintable(QString::number(cpu / 1'000'000) + u" ms"_s));
}

QTEST_GUILESS_MAIN(TstTransport)
#include "tst_transport.moc"
