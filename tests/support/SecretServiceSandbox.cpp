/*
 * Builds a private session bus with a keyring daemon inside a temporary folder and points this
 * process's environment there. Order matters: the folders and variables come first because both
 * daemons inherit them, then the bus, whose printed address must be set before the keyring starts.
 * A failed step leaves its reason in m_failure, which start() turns into null. Later questions go
 * through run(), whose command line tools find the bus by the same environment.
 */
#include "support/SecretServiceSandbox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace quenlark::test {

namespace {

// A session bus that only knows the services of an empty folder, so that it
// never starts the machine's own gnome-keyring or a prompter.
QByteArray busConfig(const QString &socket, const QString &services)
{
    // The two-argument arg() fills both places in one pass, so a percent sign in the socket path
    // is not taken for a place to fill.
    return QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <servicedir>%2</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
        .arg(socket, services)
        .toUtf8();
}

// Ends a process and waits until it is gone. A second call does nothing, so the destructor can
// follow stopKeyring().
void stop(QProcess &process)
{
    // Past this point the process id must be real: kill() with 0 signals this process's whole
    // group.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // A suspended process takes its signal once it runs again.
    ::kill(pid_t(process.processId()), SIGCONT);
    if (!process.waitForFinished(5'000)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

// The constructor cannot return a failure, so it is read from m_failure here. Returning null
// destroys the half-built sandbox, whose destructor stops whatever had started.
std::unique_ptr<SecretServiceSandbox> SecretServiceSandbox::start(QString *why)
{
    std::unique_ptr<SecretServiceSandbox> sandbox(new SecretServiceSandbox());
    if (!sandbox->m_failure.isEmpty())
        return startFailure(why, sandbox->m_failure);
    return sandbox;
}

SecretServiceSandbox::SecretServiceSandbox()
    : m_root(QDir::tempPath() + QStringLiteral("/quenlark-secrets-XXXXXX"))
{
    if (!m_root.isValid()) {
        m_failure = QStringLiteral("no temporary folder");
        return;
    }
    const QString runtime = m_root.filePath(QStringLiteral("run"));
    for (const char *folder : {"run", "home", "services", "config", "data"})
        QDir().mkpath(m_root.filePath(QString::fromLatin1(folder)));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setEnvironment("HOME", m_root.filePath(QStringLiteral("home")));
    setEnvironment("XDG_RUNTIME_DIR", runtime);
    setEnvironment("XDG_CONFIG_HOME", m_root.filePath(QStringLiteral("config")));
    setEnvironment("XDG_DATA_HOME", m_root.filePath(QStringLiteral("data")));

    if (startBus())
        startKeyring();
}

SecretServiceSandbox::~SecretServiceSandbox()
{
    // The keyring goes before the bus it is connected to, and both before m_root removes their
    // folder. The variables are then undone newest first.
    stop(m_keyring);
    stop(m_bus);
    while (!m_environment.empty())
        m_environment.pop_back();
}

void SecretServiceSandbox::stopKeyring()
{
    stop(m_keyring);
}

bool SecretServiceSandbox::suspendKeyring()
{
    // The state is checked first because the process id is 0 when nothing runs, and SIGSTOP to 0
    // would freeze the test itself. QProcess still counts a suspended process as running, so
    // stop() can end it.
    return m_keyring.state() == QProcess::Running && ::kill(pid_t(m_keyring.processId()), SIGSTOP) == 0;
}

bool SecretServiceSandbox::startBus()
{
    const QString config = m_root.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(busConfig(m_root.filePath(QStringLiteral("bus")), m_root.filePath(QStringLiteral("services"))))
            < 0) {
        m_failure = QStringLiteral("could not write the bus configuration");
        return false;
    }
    file.close();
    m_bus.setStandardErrorFile(QProcess::nullDevice());
    // With --nofork the daemon stays the process that m_bus knows and stop() can reach. Its
    // standard output stays a pipe, since the address arrives there.
    m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    // The daemon prints its address once it accepts connections.
    if (!m_bus.waitForStarted(10'000)) {
        m_failure = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    // Waits for a whole line, so the address is not cut short. If the daemon exits without
    // printing one, the address is empty and the start fails below.
    while (!m_bus.canReadLine() && m_bus.state() == QProcess::Running)
        m_bus.waitForReadyRead(10'000);
    const QString address = QString::fromUtf8(m_bus.readLine()).trimmed();
    if (address.isEmpty()) {
        m_failure = QStringLiteral("dbus-daemon gave no address");
        return false;
    }
    setEnvironment("DBUS_SESSION_BUS_ADDRESS", address);
    return true;
}

bool SecretServiceSandbox::startKeyring()
{
    m_keyring.setStandardOutputFile(QProcess::nullDevice());
    m_keyring.setStandardErrorFile(QProcess::nullDevice());
    m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                    {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets"),
                     QStringLiteral("--control-directory=") + m_root.filePath(QStringLiteral("run/keyring"))});
    if (!m_keyring.waitForStarted(10'000)) {
        m_failure = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    // The password of the login keyring, empty; without it the daemon would
    // try to prompt on a display.
    m_keyring.write("\n");
    m_keyring.waitForBytesWritten(10'000);
    m_keyring.closeWriteChannel();

    // The daemon runs before its service can be reached, so the bus is asked every 20 ms whether
    // the name has an owner. The loop ends early when the daemon dies.
    const QDeadlineTimer deadline(10'000);
    while (!deadline.hasExpired() && m_keyring.state() == QProcess::Running) {
        QByteArray owned;
        if (run(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
                 QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                 QStringLiteral("string:org.freedesktop.secrets")},
                {}, &owned)
            && owned.contains("boolean true"))
            return true;
        QThread::msleep(20);
    }
    m_failure = QStringLiteral("gnome-keyring-daemon did not take the Secret Service name");
    return false;
}

bool SecretServiceSandbox::lockKeyring()
{
    return run(QStringLiteral("dbus-send"),
               {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                QStringLiteral("array:objpath:/org/freedesktop/secrets/collection/login")},
               {});
}

int SecretServiceSandbox::itemCount(const QString &service, const QString &account)
{
    QByteArray output;
    if (!run(QStringLiteral("secret-tool"),
             {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--unlock"), QStringLiteral("server"),
              service, QStringLiteral("user"), account},
             {}, &output))
        return -1;
    // secret-tool heads each item with its path in square brackets, so two items give two such
    // lines.
    int count = 0;
    for (const QByteArray &line : output.split('\n'))
        count += line.startsWith('[') ? 1 : 0;
    return count;
}

bool SecretServiceSandbox::plantItem(const QString &service, const QString &account, const QString &type,
                                     const QByteArray &text)
{
    // secret-tool reads the secret from standard input, hence text as run()'s input. The
    // attributes are name and value in turn; itemCount() searches by server and user.
    return run(QStringLiteral("secret-tool"),
               {QStringLiteral("store"), QStringLiteral("--label=planted"), QStringLiteral("server"), service,
                QStringLiteral("user"), account, QStringLiteral("type"), type},
               text);
}

// Blocks until the tool ends, and is true only for a normal exit with code 0. The output is also
// filled when the tool exits with an error, but stays untouched when it did not start or ran out
// of time.
bool SecretServiceSandbox::run(const QString &program, const QStringList &arguments, const QByteArray &input,
                               QByteArray *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10'000))
        return false;
    process.write(input);
    process.closeWriteChannel();
    // A suspended keyring never answers, so this limit ends the question, and itemCount() then
    // gives -1.
    if (!process.waitForFinished(10'000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void SecretServiceSandbox::setEnvironment(const char *name, const QString &value)
{
    m_environment.push_back(std::make_unique<ScopedEnvironment>(name, value));
}

} // namespace quenlark::test
