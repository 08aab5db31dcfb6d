#include "support/PulseAudioServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>

PulseAudioServer::PulseAudioServer()
{
    if (!m_runtime.isValid() || !m_home.isValid())
        return;
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    environment.insert(QStringLiteral("HOME"), m_home.path());
    // No display and an unreachable session bus, so that it starts no bus of its own.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + m_runtime.path() + QStringLiteral("/no-bus"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral("pulseaudio"),
                    {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                     QStringLiteral("--system=false"), QStringLiteral("-n"),
                     QStringLiteral("--load=module-null-sink sink_name=test"),
                     QStringLiteral("--load=module-native-protocol-unix"), QStringLiteral("--log-target=stderr"),
                     QStringLiteral("--log-level=info")});

    const QDeadlineTimer deadline(20'000);
    QByteArray output;
    while (m_process.waitForReadyRead(int(deadline.remainingTime())) || m_process.bytesAvailable()) {
        output += m_process.readAll();
        if (output.contains("Daemon startup complete.")) {
            m_started = true;
            break;
        }
        if (deadline.hasExpired())
            break;
    }
    m_log = QString::fromLocal8Bit(output);
}

PulseAudioServer::~PulseAudioServer()
{
    stop();
}

QString PulseAudioServer::address() const
{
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
    m_process.waitForFinished();
}
