// quorvel-planning-service: runs the stand-in planning service on loopback
// until interrupted.
#include "PlanningService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QJsonDocument>
#include <QTextStream>

#include <cstdio>

// Exits 0 after --print-demo, 2 for a bad --port or both --seed and --demo, 1 when the seed file
// fails to load or the port cannot be bound; otherwise serves until the process is stopped.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvel-planning-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Local stand-in planning service for Quorvel's tests and demo. Listens on 127.0.0.1 only.\n"
        "The account comes from QUORVEL_SERVICE_USER and QUORVEL_SERVICE_PASSWORD (default demo/demo)."));
    parser.addHelpOption();
    // Defaults to 8642; 0 lets the system pick a free port.
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0 picks a free one)."),
                                        QStringLiteral("N"), QStringLiteral("8642"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("JSON file with the records to serve."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption demoOption(QStringLiteral("demo"), QStringLiteral("Serve the demo data, placed in the current week."));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"), QStringLiteral("Print one line per request."));
    const QCommandLineOption printDemoOption(
        QStringLiteral("print-demo"), QStringLiteral("Print the demo data for the current week as a seed file, and exit."));
    parser.addOptions({portOption, seedOption, demoOption, verboseOption, printDemoOption});
    parser.process(app);

    // Handled before the port and seed checks, so it succeeds even with an invalid --port.
    if (parser.isSet(printDemoOption)) {
        // The demo seed is built from today's date, so it moves with the current week.
        const QByteArray seed = QJsonDocument(PlanningService::demoSeed(QDate::currentDate())).toJson(QJsonDocument::Indented);
        std::fwrite(seed.constData(), 1, size_t(seed.size()), stdout);
        return 0;
    }

    QTextStream err(stderr);
    bool portOk = false;
    // toUInt fails on negatives and non-numbers; values over 65535 are refused since the port is
    // narrowed to quint16 below.
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        err << "invalid --port: " << parser.value(portOption) << Qt::endl;
        return 2;
    }
    if (parser.isSet(seedOption) && parser.isSet(demoOption)) {
        err << "give either --seed or --demo, not both" << Qt::endl;
        return 2;
    }

    PlanningService service;
    // Both values fall back to "demo" when their environment variables are unset.
    const QString user = qEnvironmentVariable("QUORVEL_SERVICE_USER", QStringLiteral("demo"));
    const QString password = qEnvironmentVariable("QUORVEL_SERVICE_PASSWORD", QStringLiteral("demo"));
    service.setAccount(user, password);

    QString error;
    if (parser.isSet(seedOption) && !service.loadSeedFile(parser.value(seedOption), &error)) {
        err << error << Qt::endl;
        return 1;
    }
    // Demo data is loaded only in memory; neither option set leaves the store empty.
    if (parser.isSet(demoOption))
        service.loadSeed(PlanningService::demoSeed(QDate::currentDate()));

    // A return of 0 is taken as failure to bind.
    if (service.listen(QHostAddress::LocalHost, quint16(port)) == 0) {
        err << "cannot listen on 127.0.0.1:" << port << Qt::endl;
        return 1;
    }

    QTextStream out(stdout);
    // Without --verbose nothing is connected, so requests print nothing.
    if (parser.isSet(verboseOption)) {
        QObject::connect(&service, &PlanningService::requestHandled, &app,
                         [&out](const PlanningService::Request &request, int status) {
                             out << request.method << ' ' << request.path << " -> " << status << Qt::endl;
                         });
    }
    // The client is configured with this address; it adds the API prefix itself.
    out << "quorvel-planning-service: listening on " << service.baseUrl().toString() << Qt::endl;
    return app.exec();
}
