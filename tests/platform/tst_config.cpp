/*
 * Tests the warning printed when a configuration file holding the service password can be read or
 * changed by other users, and the hand-over of secrets to a relaunched copy. Most cases write a
 * file with a chosen Unix mode through writeConfig, then compare Config::exposedPasswordWarning
 * with the text built by expectedWarning. The loading test instead calls Config::loadFrom while
 * ConsoleCapture collects the printed lines; it relies on process-wide state, so it is the only
 * test that loads files. The hand-over test points SecretHandOver::variable at a descriptor of a
 * chosen kind, then checks what receive() takes, that the variable is cleared and which
 * descriptors end up closed.
 */
#include "ConsoleCapture.h"
#include "platform/Config.h"
#include "platform/SecretHandOver.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    void secretHandOverTakesOnlyAPipeOfItsOwn_data();
    void secretHandOverTakesOnlyAPipeOfItsOwn();

private:
    // Shared by the tests of the class; a fixed file name reused in it is truncated and given its
    // new mode by writeConfig, so each row starts from a file of its own content and mode.
    QTemporaryDir m_dir;
};

namespace {

// A configuration file with the given content and Unix mode (e.g. 0644).
QString writeConfig(const QString &path, const QByteArray &content, int mode)
{
    QFile file(path);
    // An empty return means the file could not be written or its mode not set; every caller checks
    // for it with QVERIFY before going on.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(content);
    file.close();
    // QFile::setPermissions takes Qt flags rather than a numeric mode, so each octal bit is mapped
    // to its flag; for example 0640 gives ReadOwner, WriteOwner and ReadGroup.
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
    // The mode is set after writing and replaces the whole permission set, so the file ends with
    // exactly the requested bits, whatever they were when it was created.
    if (!QFile::setPermissions(path, permissions))
        return {};
    return path;
}

// Both contents name the same service and user and differ only in the password line, so a load of
// either can be checked through the same fields.
const QByteArray withPassword = "[service]\nurl=https://plan.example.test\nuser=app\npassword=s3cret\n";
const QByteArray withoutPassword = "[service]\nurl=https://plan.example.test\nuser=app\n";

// The path and the shell word are separate arguments because the command's file name may need
// quoting; the callers here pass the path itself, expecting it unquoted.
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
    // Write access without read gives the "change" text; 0666 grants both and expects the "read"
    // text, so read access is the one reported when both apply.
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
    // Every row writes a file with a password, and holdsPassword is passed on its own, so the last
    // row checks that the caller's flag, not the file's text, decides the warning.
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
    // Dollar, semicolon, backquotes, ampersand and the star would each change the command if the
    // name were pasted unquoted into a shell.
    QTest::newRow("shell characters") << "$HOME;`x` & *.conf";
}

// The suggested command, pasted into a shell, makes the file private.
void TstConfig::exposedPasswordWarningNamesTheFileAsAShellWord()
{
    QFETCH(QString, fileName);
    // A fresh directory per row keeps these odd file names out of m_dir.
    QTemporaryDir dir;
    const QString path = writeConfig(dir.filePath(fileName), withPassword, 0644);
    QVERIFY(!path.isEmpty());
    const QString warning = Config::exposedPasswordWarning(path, true);
    // Only the start is compared as text; how the name is written after "chmod 600" is checked by
    // running the command rather than by its spelling.
    QVERIFY2(warning.startsWith(QStringLiteral("⚠️ configuration: %1 holds the service password").arg(path)),
             qPrintable(warning));
    const QString marker = QStringLiteral("with: ");
    // The last "with: " is looked for because the path, shown earlier in the warning, could itself
    // contain those characters.
    const qsizetype at = warning.lastIndexOf(marker);
    QVERIFY(at > 0);
    const QString command = warning.mid(at + marker.size());
    QVERIFY(command.startsWith(QStringLiteral("chmod 600 ")));

    QProcess shell;
    // Running the command through /bin/sh -c is what proves the quoting: a badly quoted name would
    // make chmod fail or change another file, caught by the exit code or the mode check below.
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    QVERIFY(shell.waitForFinished());
    QCOMPARE(shell.exitCode(), 0);
    // The User flags describe the current user and are masked out, leaving the Owner flags; mode
    // 0600 must leave exactly ReadOwner and WriteOwner.
    QCOMPARE(int(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser)),
             int(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(Config::exposedPasswordWarning(path, true), QString());
}

// Reading the configuration again (each client reads it) must not repeat the line.
// The only test that loads files: the warning is once per process.
void TstConfig::loadingWarnsOncePerProcess()
{
    // Capture starts before any load so that every line printed by the loads below is counted.
    ConsoleCapture console;
    const QString privateFile = writeConfig(m_dir.filePath(QStringLiteral("private.conf")), withPassword, 0600);
    const QString noPassword = writeConfig(m_dir.filePath(QStringLiteral("nopw.conf")), withoutPassword, 0644);
    const QString exposed = writeConfig(m_dir.filePath(QStringLiteral("exposed.conf")), withPassword, 0644);
    const QString another = writeConfig(m_dir.filePath(QStringLiteral("another.conf")), withPassword, 0666);
    QVERIFY(!privateFile.isEmpty() && !noPassword.isEmpty() && !exposed.isEmpty() && !another.isEmpty());

    // A private file with a password and a shared file without one both load their values and
    // print nothing.
    QCOMPARE(Config::loadFrom(privateFile).servicePassword, QStringLiteral("s3cret"));
    QCOMPARE(Config::loadFrom(noPassword).serviceUser, QStringLiteral("app"));
    QCOMPARE(console.lines(), QStringList());

    QCOMPARE(Config::loadFrom(exposed).servicePassword, QStringLiteral("s3cret"));
    const QStringList once{expectedWarning(exposed, QStringLiteral("other users can read it"), exposed)};
    QCOMPARE(console.lines(), once);

    // A second load of the same exposed file and a load of another exposed file (mode 0666) add no
    // line, so the warning is not given per file.
    Config::loadFrom(exposed);
    Config::loadFrom(another);
    QCOMPARE(console.lines(), once);
}

void TstConfig::secretHandOverTakesOnlyAPipeOfItsOwn_data()
{
    // What the variable names: "offer" (a pipe as a relaunch makes it), or
    // something else that a launch with a stray variable could point at.
    QTest::addColumn<QString>("names");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("closed"); // read and closed: a pipe made for the copy
    QTest::newRow("the relaunch's pipe") << "offer" << true << true;
    // The same kind of pipe as the offer's but with a 5000-character password: it is expected to
    // be read and closed, yet nothing is taken from it.
    QTest::newRow("a pipe holding too much") << "oversized pipe" << false << true;
    QTest::newRow("a named FIFO holding the same") << "named FIFO" << false << false;
    QTest::newRow("a regular file holding the same") << "regular file" << false << false;
    // A pipe on descriptor 0 is of the pipe kind yet must be neither taken nor closed, since it is
    // the process's standard input.
    QTest::newRow("standard input, a pipe holding the same") << "standard input" << false << false;
    QTest::newRow("a closed descriptor") << "closed" << false << false;
    QTest::newRow("not a number") << "three" << false << false;
}

// A copy of the program reads secrets only from a pipe made for it, and never
// waits on what the variable names.
void TstConfig::secretHandOverTakesOnlyAPipeOfItsOwn()
{
    QFETCH(QString, names);
    QFETCH(bool, taken);
    QFETCH(bool, closed);
    const QMap<QString, QString> secrets{{QString::fromLatin1(Config::passwordVariable), QStringLiteral("pw-pipe")}};
    // The content given to the descriptors the test fills itself, with the same name and value as
    // secrets, so that only the kind of descriptor differs from the offer's case.
    const QByteArray payload = R"({"QUORVEL_SERVICE_PASSWORD":"pw-pipe"})";
    QTemporaryDir dir;
    int fd = -1;
    int savedInput = -1;
    QByteArray value;
    if (names == u"offer") {
        const SecretHandOver::Offer offer(secrets);
        QVERIFY(offer.descriptor() > STDERR_FILENO);
        // The duplicate stays open after the offer is gone at the end of this block, and it is the
        // number the variable is given.
        fd = ::dup(offer.descriptor()); // the offer closes its own end
    } else if (names == u"named FIFO") {
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        // Opening the FIFO for reading and writing with O_NONBLOCK does not wait for another
        // writer, and lets the test write the payload through the same descriptor.
        fd = ::open(fifo.constData(), O_RDWR | O_NONBLOCK);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, payload.constData(), size_t(payload.size())), ssize_t(payload.size()));
    } else if (names == u"regular file") {
        QFile file(dir.filePath(QStringLiteral("secrets.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(payload);
        file.close();
        fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY);
    } else if (names == u"standard input") {
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        QCOMPARE(::write(fds[1], payload.constData(), size_t(payload.size())), ssize_t(payload.size()));
        ::close(fds[1]);
        // Standard input is saved, then replaced by the pipe's read end; it is put back right
        // after receive().
        savedInput = ::dup(STDIN_FILENO);
        QCOMPARE(::dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
        ::close(fds[0]);
        fd = STDIN_FILENO;
    } else if (names == u"closed") {
        // Opening and then closing yields a number that was a valid descriptor a moment ago and is
        // now closed.
        fd = ::open("/dev/null", O_RDONLY);
        ::close(fd);
    } else if (names == u"oversized pipe") {
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        const QByteArray big = R"({"QUORVEL_SERVICE_PASSWORD":")" + QByteArray(5000, 'x') + R"("})";
        QCOMPARE(::write(fds[1], big.constData(), size_t(big.size())), ssize_t(big.size()));
        ::close(fds[1]);
        fd = fds[0];
    } else {
        // Only the "three" row reaches this branch, giving the variable a text that is not a
        // number.
        value = names.toLatin1();
    }
    if (value.isEmpty())
        value = QByteArray::number(fd);
    qputenv(SecretHandOver::variable, value);

    const QMap<QString, QString> received = SecretHandOver::receive();
    // The real standard input is restored before any comparison, since a failing QCOMPARE returns
    // at once and would otherwise leave the pipe in its place.
    if (savedInput >= 0) {
        ::dup2(savedInput, STDIN_FILENO);
        ::close(savedInput);
    }
    QCOMPARE(received, taken ? secrets : (QMap<QString, QString>()));
    // The variable is cleared in every row, whether or not anything was taken.
    QVERIFY(!qEnvironmentVariableIsSet(SecretHandOver::variable));
    // fcntl with F_GETFD returns -1 on a descriptor that is not open, showing that receive()
    // closed it.
    if (closed)
        QCOMPARE(::fcntl(fd, F_GETFD), -1);
    else if (fd > STDERR_FILENO && names != u"closed")
        QCOMPARE(::close(fd), 0); // not the copy's: left as it was
}

QTEST_GUILESS_MAIN(TstConfig)
#include "tst_config.moc"
