#include "ConsoleCapture.h"
#include "platform/Config.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The configuration file holds the service password: the program says so when other
// users may read or change it.
class TstConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exposedPasswordWarning_data();
    void exposedPasswordWarning();
    void exposedPasswordWarningNamesTheFileAsAShellWord_data();
    void exposedPasswordWarningNamesTheFileAsAShellWord();
    void loadingWarnsOncePerProcess();

private:
    QTemporaryDir m_dir;
};

namespace {

// A configuration file with the given content and Unix mode (e.g. 0644).
QString writeConfig(const QString &path, const QByteArray &content, int mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(content);
    file.close();
    QFileDevice::Permissions permissions;
    const std::pair<int, QFileDevice::Permission> bits[] = {
        {0400, QFileDevice::ReadOwner}, {0200, QFileDevice::WriteOwner}, {0100, QFileDevice::ExeOwner},
        {0040, QFileDevice::ReadGroup}, {0020, QFileDevice::WriteGroup}, {0010, QFileDevice::ExeGroup},
        {0004, QFileDevice::ReadOther}, {0002, QFileDevice::WriteOther}, {0001, QFileDevice::ExeOther},
    };
    for (const auto &[bit, permission] : bits) {
        if (mode & bit)
            permissions |= permission;
    }
    if (!QFile::setPermissions(path, permissions))
        return {};
    return path;
}

const QByteArray withPassword = "[service]\nurl=https://plan.example.test\nuser=app\npassword=s3cret\n";
const QByteArray withoutPassword = "[service]\nurl=https://plan.example.test\nuser=app\n";

QString expectedWarning(const QString &path, const QString &exposure, const QString &shellWord)
{
    return QStringLiteral("⚠️ configuration: %1 holds the service password and %2; make it yours alone "
                          "with: chmod 600 %3")
        .arg(path, exposure, shellWord);
}

} // namespace

void TstConfig::exposedPasswordWarning_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("holdsPassword");
    QTest::addColumn<QString>("exposure"); // empty: no warning

    const QString read = QStringLiteral("other users can read it");
    const QString change = QStringLiteral("other users can change it");
    QTest::newRow("600") << 0600 << true << QString();
    QTest::newRow("400") << 0400 << true << QString();
    QTest::newRow("711: execute bits alone expose nothing") << 0711 << true << QString();
    QTest::newRow("644") << 0644 << true << read;
    QTest::newRow("640: group") << 0640 << true << read;
    QTest::newRow("604: others") << 0604 << true << read;
    QTest::newRow("666") << 0666 << true << read;
    QTest::newRow("620: group may change it") << 0620 << true << change;
    QTest::newRow("602: others may change it") << 0602 << true << change;
    // Without a password in the file there is nothing to protect; the password may
    // then come from the environment.
    QTest::newRow("644 without password") << 0644 << false << QString();
}

void TstConfig::exposedPasswordWarning()
{
    QFETCH(int, mode);
    QFETCH(bool, holdsPassword);
    QFETCH(QString, exposure);
    const QString path = writeConfig(m_dir.filePath(QStringLiteral("table.conf")), withPassword, mode);
    QVERIFY(!path.isEmpty());
    const QString expected = exposure.isEmpty() ? QString() : expectedWarning(path, exposure, path);
    QCOMPARE(Config::exposedPasswordWarning(path, holdsPassword), expected);
}

void TstConfig::exposedPasswordWarningNamesTheFileAsAShellWord_data()
{
    QTest::addColumn<QString>("fileName");

    QTest::newRow("plain") << "quorvel.conf";
    QTest::newRow("space") << "my quorvel.conf";
    QTest::newRow("quote") << "it's.conf";
    QTest::newRow("shell characters") << "$HOME;`x` & *.conf";
}

// The suggested command, pasted into a shell, makes the file private.
void TstConfig::exposedPasswordWarningNamesTheFileAsAShellWord()
{
    QFETCH(QString, fileName);
    QTemporaryDir dir;
    const QString path = writeConfig(dir.filePath(fileName), withPassword, 0644);
    QVERIFY(!path.isEmpty());
    const QString warning = Config::exposedPasswordWarning(path, true);
    QVERIFY2(warning.startsWith(QStringLiteral("⚠️ configuration: %1 holds the service password").arg(path)),
             qPrintable(warning));
    const QString marker = QStringLiteral("with: ");
    const qsizetype at = warning.lastIndexOf(marker);
    QVERIFY(at > 0);
    const QString command = warning.mid(at + marker.size());
    QVERIFY(command.startsWith(QStringLiteral("chmod 600 ")));

    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    QVERIFY(shell.waitForFinished());
    QCOMPARE(shell.exitCode(), 0);
    QCOMPARE(int(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser)),
             int(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(Config::exposedPasswordWarning(path, true), QString());
}

// Reading the configuration again (each client reads it) must not repeat the line.
// The only test that loads files: the warning is once per process.
void TstConfig::loadingWarnsOncePerProcess()
{
    ConsoleCapture console;
    const QString privateFile = writeConfig(m_dir.filePath(QStringLiteral("private.conf")), withPassword, 0600);
    const QString noPassword = writeConfig(m_dir.filePath(QStringLiteral("nopw.conf")), withoutPassword, 0644);
    const QString exposed = writeConfig(m_dir.filePath(QStringLiteral("exposed.conf")), withPassword, 0644);
    const QString another = writeConfig(m_dir.filePath(QStringLiteral("another.conf")), withPassword, 0666);
    QVERIFY(!privateFile.isEmpty() && !noPassword.isEmpty() && !exposed.isEmpty() && !another.isEmpty());

    QCOMPARE(Config::loadFrom(privateFile).servicePassword, QStringLiteral("s3cret"));
    QCOMPARE(Config::loadFrom(noPassword).serviceUser, QStringLiteral("app"));
    QCOMPARE(console.lines(), QStringList());

    QCOMPARE(Config::loadFrom(exposed).servicePassword, QStringLiteral("s3cret"));
    const QStringList once{expectedWarning(exposed, QStringLiteral("other users can read it"), exposed)};
    QCOMPARE(console.lines(), once);

    Config::loadFrom(exposed);
    Config::loadFrom(another);
    QCOMPARE(console.lines(), once);
}

QTEST_GUILESS_MAIN(TstConfig)
#include "tst_config.moc"
