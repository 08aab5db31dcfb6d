/*
 * Runs pulseaudio as a foreground child in two temporary directories and controls it through
 * pactl. start() and restart() both go through launch(), which returns once the log reports the
 * end of startup or the wait fails. stop() ends the child but keeps the directories, so the socket
 * address is the same after a restart.
 */
#include "support/PulseAudioServer.h"

#include "support/StartFailure.h"
#include "support/Wait.h"

#include <QFile>
#include <QProcessEnvironment>

namespace quenlark::test {

std::unique_ptr<PulseAudioServer> PulseAudioServer::start(QString *why)
{
    std::unique_ptr<PulseAudioServer> server(new PulseAudioServer);
    if (!server->m_runtime.isValid() || !server->m_home.isValid())
        return startFailure(why, QStringLiteral("no temporary directory"));
    if (!server->launch(why))
        return nullptr;
    return server;
}

// Also works on a server that is already stopped, since stop() then returns at once.
bool PulseAudioServer::restart(QString *why)
{
    stop();
    return launch(why);
}

bool PulseAudioServer::launch(QString *why)
{
    const QString runtime = m_runtime.path();
    QProcess &process = m_process;
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A copy for the child alone; the test's own environment does not change.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("HOME"), m_home.path());
    // No display and an unreachable session bus, so that it starts no bus of its own.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + runtime + QStringLiteral("/no-bus"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // `-n` skips the default configuration script, so only the modules loaded here are present. An
    // idle time of -1 keeps the server running without clients. Its log goes to stderr, which the
    // merged channels bring to the wait below.
    process.start(QStringLiteral("pulseaudio"),
                  {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                   QStringLiteral("--system=false"), QStringLiteral("-n"),
                   QStringLiteral("--load=module-null-sink sink_name=test"),
                   QStringLiteral("--load=module-native-protocol-unix"), QStringLiteral("--log-target=stderr"),
                   QStringLiteral("--log-level=info")});

    QByteArray output;
    if (waitForOutput(process, "Daemon startup complete.", &output))
        return true;
    // Called only to fill in `why`. A child that is still running is ended by the next stop(),
    // from restart() or the destructor.
    startFailure(why, QStringLiteral("pulseaudio did not start: ") + QString::fromLocal8Bit(output));
    return false;
}

PulseAudioServer::~PulseAudioServer()
{
    stop();
}

QString PulseAudioServer::address() const
{
    // The native protocol module puts its socket at this place below XDG_RUNTIME_DIR, so this must
    // match the directory set in launch().
    return QStringLiteral("unix:") + m_runtime.path() + QStringLiteral("/pulse/native");
}

bool PulseAudioServer::pactl(const QStringList &arguments) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), address());
    environment.insert(QStringLiteral("HOME"), m_home.path());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("pactl"), arguments);
    // A pactl that takes longer than 20 s counts as failed and is killed when `process` goes out
    // of scope.
    return process.waitForFinished(20'000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

void PulseAudioServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10'000))
        m_process.kill();
    // Needed after kill(), because launch() can start the same QProcess again only once it is no
    // longer running.
    m_process.waitForFinished();
}

} // namespace quenlark::test
