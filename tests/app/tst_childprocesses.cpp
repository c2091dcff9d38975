// What the programs this program starts receive from it: the browser's
// hand-over (xdg-open and the browser it starts) and the relaunched copy.
//
// The relaunch runs for real: the copy it starts is this test program again,
// which, told so by TST_CHILD_MODE, writes a report of what it received
// (its environment, the configuration it reads, the hand-over's pipe) to
// TST_CHILD_REPORT and ends.
#include "platform/Browser.h"
#include "platform/Config.h"
#include "platform/Relaunch.h"
#include "platform/SecretHandOver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr char modeVariable[] = "TST_CHILD_MODE";
constexpr char reportVariable[] = "TST_CHILD_REPORT";

bool writeReport(const QJsonObject &report)
{
    QSaveFile file(qEnvironmentVariable(reportVariable));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(report).toJson());
    return file.commit();
}

// The relaunched copy: what reached it, and what it made of it.
int reportAsRelaunchedCopy()
{
    QJsonObject report;
    const QByteArray handed = qgetenv(SecretHandOver::variable);
    report.insert(u"handedDescriptor"_s, QString::fromLatin1(handed));
    const Config config = Config::load();
    report.insert(u"servicePassword"_s, config.servicePassword);
    report.insert(u"googleClientSecret"_s, config.googleClientSecret);
    report.insert(u"program"_s, QCoreApplication::applicationFilePath());
    bool ok = false;
    const int fd = handed.toInt(&ok);
    report.insert(u"handedDescriptorOpenAfterLoad"_s, ok && ::fcntl(fd, F_GETFD) != -1);
    report.insert(u"handedVariableAfterLoad"_s, qEnvironmentVariableIsSet(SecretHandOver::variable));
    report.insert(u"environment"_s, QJsonArray::fromStringList(QProcess::systemEnvironment()));
    return writeReport(report) ? 0 : 1;
}

QJsonObject readReport(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A line of an environment that holds any of the texts, or an empty text.
QString lineHolding(const QStringList &environment, const QStringList &texts)
{
    for (const QString &line : environment) {
        for (const QString &text : texts) {
            if (line.contains(text))
                return line;
        }
    }
    return {};
}

} // namespace

class TstChildProcesses : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void browserNeverPassesSecretsOn_data();
    void browserNeverPassesSecretsOn();
    void relaunchedCopyKeepsSecretsOutOfItsEnvironment_data();
    void relaunchedCopyKeepsSecretsOutOfItsEnvironment();
    void relaunchStartsOurOwnExecutable_data();
    void relaunchStartsOurOwnExecutable();

private:
    QTemporaryDir m_home;
};

void TstChildProcesses::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The relaunched copies inherit it, and read the same configuration file.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(u"config"_s)));
}

void TstChildProcesses::cleanup()
{
    Browser::setOpener({});
    qunsetenv(modeVariable);
    qunsetenv(reportVariable);
}

void TstChildProcesses::browserNeverPassesSecretsOn_data()
{
    QTest::addColumn<bool>("privatePage"); // the sign-in's own page, else a web address
    QTest::newRow("a web address") << false;
    QTest::newRow("a private page") << true;
}

// xdg-open, and the browser it starts, would keep the secrets for as long as
// they run: the opener stands for them and writes down what it inherited.
void TstChildProcesses::browserNeverPassesSecretsOn()
{
    QFETCH(bool, privatePage);
    const QString password = u"pw-browser-7f3a"_s;
    const QString clientSecret = u"GOCSPX-browser-91c2"_s;
    qputenv(Config::passwordVariable, password.toUtf8());
    qputenv(Config::clientSecretVariable, clientSecret.toUtf8());
    const Config config = Config::load();
    QCOMPARE(config.servicePassword, password);
    QCOMPARE(config.googleClientSecret, clientSecret);
    // Reading the configuration took them out of the environment already:
    // set again, only the hand-over to the browser can take them out now.
    qputenv(Config::passwordVariable, password.toUtf8());
    qputenv(Config::clientSecretVariable, clientSecret.toUtf8());

    const QString seen = m_home.filePath(u"browser-environment-%1"_s.arg(privatePage));
    QFile::remove(seen);
    Browser::setOpener([&seen](const QUrl &url) {
        QProcess::startDetached(u"/bin/sh"_s, {u"-c"_s, u"env > \"$1.part\" && mv \"$1.part\" \"$1\""_s, u"sh"_s, seen,
                                               url.toString()});
    });
    if (privatePage) {
        const QString page = m_home.filePath(u"page.html"_s);
        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(Browser::openPrivatePage(page));
    } else {
        QVERIFY(Browser::open(QUrl(u"https://accounts.example.com/o/oauth2/auth"_s)));
    }
    QVERIFY(QTest::qWaitFor([&seen] { return QFile::exists(seen); }, 10000));
    QFile file(seen);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList environment = QString::fromUtf8(file.readAll()).split(u'\n');
    QVERIFY(environment.size() > 3);
    const QString leak = lineHolding(environment, {password, clientSecret, QString::fromLatin1(Config::passwordVariable),
                                                   QString::fromLatin1(Config::clientSecretVariable)});
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
    // Later loads still have them.
    QCOMPARE(Config::load().servicePassword, password);
}

void TstChildProcesses::relaunchedCopyKeepsSecretsOutOfItsEnvironment_data()
{
    QTest::addColumn<QString>("filePassword"); // empty: the file holds none
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("clientSecret");

    QTest::newRow("environment only") << QString() << u"pw-env-only-31"_s << u"cs-env-only-31"_s;
    QTest::newRow("environment over the file") << u"pw-file-32"_s << u"pw-env-32"_s << u"cs-env-32"_s;
    QTest::newRow("texts that need quoting")
        << QString() << u"a\"b\\c\nd=é;$(x) 33"_s << u"{\"json\": true} 33"_s;
}

// The relaunched copy reads the same configuration as the one that started
// it, yet neither its environment nor anything it starts holds the secrets;
// their pipe is read once and closed.
void TstChildProcesses::relaunchedCopyKeepsSecretsOutOfItsEnvironment()
{
    QFETCH(QString, filePassword);
    QFETCH(QString, password);
    QFETCH(QString, clientSecret);

    const QString configPath = Config::defaultPath();
    QFile::remove(configPath);
    if (!filePassword.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(configPath).absolutePath()));
        {
            QSettings file(configPath, QSettings::IniFormat);
            file.setValue(u"service/password"_s, filePassword);
        }
        QVERIFY(QFile::setPermissions(configPath, QFile::ReadOwner | QFile::WriteOwner));
    }
    qputenv(Config::passwordVariable, password.toUtf8());
    qputenv(Config::clientSecretVariable, clientSecret.toUtf8());
    const Config config = Config::load();
    QCOMPARE(config.servicePassword, password);
    QCOMPARE(config.googleClientSecret, clientSecret);

    const QString reportPath = m_home.filePath(u"relaunched-%1.json"_s.arg(QTest::currentDataTag()).replace(u' ', u'-'));
    qputenv(modeVariable, "report");
    qputenv(reportVariable, QFile::encodeName(reportPath));
    QVERIFY(Relaunch::relaunchSelf());
    QVERIFY(QTest::qWaitFor([&reportPath] { return QFile::exists(reportPath); }, 20000));
    const QJsonObject report = readReport(reportPath);

    QCOMPARE(report.value(u"program"_s).toString(), QCoreApplication::applicationFilePath());
    QCOMPARE(report.value(u"servicePassword"_s).toString(), config.servicePassword);
    QCOMPARE(report.value(u"googleClientSecret"_s).toString(), config.googleClientSecret);
    QStringList environment;
    for (const QJsonValue &line : report.value(u"environment"_s).toArray())
        environment.append(line.toString());
    QVERIFY(environment.size() > 3);
    const QString leak = lineHolding(environment, {password, clientSecret, QString::fromLatin1(Config::passwordVariable),
                                                   QString::fromLatin1(Config::clientSecretVariable),
                                                   QString::fromLatin1(SecretHandOver::variable)});
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
    QVERIFY(!report.value(u"handedDescriptor"_s).toString().isEmpty());
    QCOMPARE(report.value(u"handedDescriptorOpenAfterLoad"_s).toBool(), false);
    QCOMPARE(report.value(u"handedVariableAfterLoad"_s).toBool(), false);
}

void TstChildProcesses::relaunchStartsOurOwnExecutable_data()
{
    // How the program was started: its argv[0], and whether the folder that
    // holds the impostor comes first on the PATH.
    QTest::addColumn<QString>("argv0");
    QTest::addColumn<bool>("impostorOnPath");
    QTest::newRow("relative path") << u"./quorvel"_s << false;
    QTest::newRow("bare name, found on the PATH") << u"quorvel"_s << true;
    QTest::newRow("another program's full path") << u"@work/quorvel"_s << false;
}

// A program started with a relative argv[0] relaunches its own executable,
// not whatever answers to that name from its working folder or the PATH.
void TstChildProcesses::relaunchStartsOurOwnExecutable()
{
    QFETCH(QString, argv0);
    QFETCH(bool, impostorOnPath);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    QVERIFY(QDir(work.path()).mkpath(u"bin"_s));
    const QString reportPath = work.filePath(u"report.json"_s);
    QFile impostor(work.filePath(u"quorvel"_s));
    QVERIFY(impostor.open(QIODevice::WriteOnly));
    impostor.write("#!/bin/sh\necho '{\"program\": \"impostor\"}' > \"$TST_CHILD_REPORT\"\n");
    impostor.close();
    QVERIFY(impostor.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    argv0.replace(u"@work"_s, work.path());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(modeVariable), u"relaunch"_s);
    environment.insert(QString::fromLatin1(reportVariable), reportPath);
    if (impostorOnPath)
        environment.insert(u"PATH"_s, work.path() + u':' + environment.value(u"PATH"_s));
    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.setWorkingDirectory(work.path());
    // exec -a gives the program the argv[0] a desktop or a shell may give it.
    launcher.start(u"/bin/bash"_s, {u"-c"_s, u"exec -a \"$1\" \"$2\""_s, u"bash"_s, argv0,
                                   QCoreApplication::applicationFilePath()});
    QVERIFY(launcher.waitForFinished(20000));
    QCOMPARE(launcher.exitCode(), 0);
    QVERIFY(QTest::qWaitFor([&reportPath] { return QFile::exists(reportPath); }, 20000));
    QCOMPARE(readReport(reportPath).value(u"program"_s).toString(), QCoreApplication::applicationFilePath());
}

int main(int argc, char *argv[])
{
    const QByteArray mode = qgetenv(modeVariable);
    QCoreApplication app(argc, argv);
    // Whatever argv[0] says: the configuration's path follows this name.
    QCoreApplication::setApplicationName(u"tst_childprocesses"_s);
    if (mode == "report")
        return reportAsRelaunchedCopy();
    if (mode == "relaunch") {
        qputenv(modeVariable, "report");
        return Relaunch::relaunchSelf() ? 0 : 1;
    }
    TstChildProcesses test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_childprocesses.moc"
