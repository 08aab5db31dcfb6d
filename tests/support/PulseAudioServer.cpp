#include "support/PulseAudioServer.h"

#include "support/StartFailure.h"
#include "support/Wait.h"

#include <QFile>
#include <QProcessEnvironment>

namespace quenlark::test {

std::unique_ptr<PulseAudioServer> PulseAudioServer::start(QString *why, Kind kind)
{
    std::unique_ptr<PulseAudioServer> server(new PulseAudioServer);
    server->m_kind = kind;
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

QProcessEnvironment PulseAudioServer::environment() const
{
    const QString runtime = m_runtime.path();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.remove(QStringLiteral("PULSE_SERVER"));
    // No display and an unreachable session bus, so that it starts no bus of its own.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + runtime + QStringLiteral("/no-bus"));
    return environment;
}

bool PulseAudioServer::launch(QString *why)
{
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (m_kind == Kind::pipeWire)
        return launchPipeWire(why);
    QProcess &process = m_process;
    process.setProcessEnvironment(environment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("pulseaudio"),
                  {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                   QStringLiteral("--system=false"), QStringLiteral("-n"),
                   QStringLiteral("--load=module-null-sink sink_name=test"),
                   QStringLiteral("--load=module-native-protocol-unix"), QStringLiteral("--log-target=stderr"),
                   QStringLiteral("--log-level=info")});

    QByteArray output;
    if (waitForOutput(process, "Daemon startup complete.", &output))
        return true;
    startFailure(why, QStringLiteral("pulseaudio did not start: ") + QString::fromLocal8Bit(output));
    return false;
}

bool PulseAudioServer::launchPipeWire(QString *why)
{
    const struct {
        QProcess *process;
        QString program;
        QString socket; // there once it listens
    } steps[] = {
        {&m_pipeWire, QStringLiteral("pipewire"), QStringLiteral("/pipewire-0")},
        {&m_process, QStringLiteral("pipewire-pulse"), QStringLiteral("/pulse/native")},
    };
    for (const auto &step : steps) {
        if (step.process->state() != QProcess::NotRunning)
            continue;
        step.process->setProcessEnvironment(environment());
        step.process->setProcessChannelMode(QProcess::MergedChannels);
        step.process->start(step.program);
        const QString socket = m_runtime.path() + step.socket;
        if (!step.process->waitForStarted(10'000)
            || !waitUntil([&] { return QFile::exists(socket); }, std::chrono::seconds(10))) {
            startFailure(why, step.program + QStringLiteral(" did not start: ")
                                  + QString::fromLocal8Bit(step.process->readAll()));
            return false;
        }
    }
    // A restarted pulse server has lost the sink.
    if (waitUntil([&] { return pactl({"load-module", "module-null-sink", "sink_name=test"}); }, std::chrono::seconds(10)))
        return true;
    startFailure(why, QStringLiteral("pipewire-pulse took no null sink: ") + QString::fromLocal8Bit(m_process.readAll()));
    return false;
}

PulseAudioServer::~PulseAudioServer()
{
    stop();
    if (m_pipeWire.state() != QProcess::NotRunning) {
        m_pipeWire.kill();
        m_pipeWire.waitForFinished();
    }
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
