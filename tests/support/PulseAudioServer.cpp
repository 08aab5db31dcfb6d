#include "support/PulseAudioServer.h"

#include "support/StartFailure.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace quenlark::test {

namespace {

// WirePlumber's device monitors stay off: the test's server has its null
// sinks alone and never takes the machine's sound cards or cameras.
const char *const noDeviceMonitors[][2] = {
    {"main.lua.d/51-test-no-devices.lua",
     "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n"},
    {"bluetooth.lua.d/51-test-no-devices.lua", "bluez_monitor.enabled = false\n"},
};

bool writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
}

} // namespace

std::unique_ptr<PulseAudioServer> PulseAudioServer::start(QString *why, Implementation implementation)
{
    std::unique_ptr<PulseAudioServer> server(new PulseAudioServer(implementation));
    if (!server->m_runtime.isValid() || !server->m_home.isValid())
        return startFailure(why, QStringLiteral("no temporary directory"));
    if (!server->launch(why))
        return nullptr;
    return server;
}

bool PulseAudioServer::restart(QString *why)
{
    stop();
    return launch(why);
}

bool PulseAudioServer::launch(QString *why)
{
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const bool started = m_implementation == Implementation::PulseAudio ? launchPulseAudio(why) : launchPipeWire(why);
    if (!started)
        stop();
    return started;
}

QProcess &PulseAudioServer::spawn(const QString &program, const QStringList &arguments,
                                  const QProcessEnvironment &environment)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(program, arguments);
    m_processes.push_back(std::move(process));
    return *m_processes.back();
}

bool PulseAudioServer::launchPulseAudio(QString *why)
{
    const QString runtime = m_runtime.path();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("HOME"), m_home.path());
    // No display and an unreachable session bus, so that it starts no bus of its own.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + runtime + QStringLiteral("/no-bus"));
    QProcess &process =
        spawn(QStringLiteral("pulseaudio"),
              {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
               QStringLiteral("--system=false"), QStringLiteral("-n"),
               QStringLiteral("--load=module-null-sink sink_name=test"),
               QStringLiteral("--load=module-native-protocol-unix"), QStringLiteral("--log-target=stderr"),
               QStringLiteral("--log-level=info")},
              environment);

    QByteArray output;
    if (waitForOutput(process, "Daemon startup complete.", &output))
        return true;
    startFailure(why, QStringLiteral("pulseaudio did not start: ") + QString::fromLocal8Bit(output));
    return false;
}

bool PulseAudioServer::launchPipeWire(QString *why)
{
    const auto fail = [&](const QString &what) {
        startFailure(why, what + QStringLiteral(": ") + logs());
        return false;
    };
    const QString runtime = m_runtime.path();
    const QString home = m_home.path();
    for (const auto &[file, contents] : noDeviceMonitors) {
        if (!writeFile(home + QStringLiteral("/.config/wireplumber/") + QLatin1String(file), contents))
            return fail(QStringLiteral("could not write the WirePlumber configuration"));
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "PIPEWIRE_REMOTE", "PULSE_SERVER"})
        environment.remove(QLatin1String(name));

    // WirePlumber stops without a session bus: one of its own.
    const QString busAddress = QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
    QProcess &bus = spawn(QStringLiteral("dbus-daemon"),
                          {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                           QStringLiteral("--address=") + busAddress, QStringLiteral("--print-address=1")},
                          environment);
    QByteArray busOutput;
    if (!waitForOutput(bus, "unix:path=", &busOutput))
        return fail(QStringLiteral("the session bus for PipeWire did not start"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);

    spawn(QStringLiteral("pipewire"), {}, environment);
    if (!waitUntil([&] { return QFileInfo::exists(runtime + QStringLiteral("/pipewire-0")); }))
        return fail(QStringLiteral("pipewire did not start"));
    spawn(QStringLiteral("wireplumber"), {}, environment);
    spawn(QStringLiteral("pipewire-pulse"), {}, environment);
    if (!waitUntil([&] { return QFileInfo::exists(runtime + QStringLiteral("/pulse/native")) && pactl({"info"}); }))
        return fail(QStringLiteral("pipewire-pulse did not start"));
    if (!pactl({"load-module", "module-null-sink", "sink_name=test"}))
        return fail(QStringLiteral("pipewire-pulse made no null sink"));
    if (!setDefaultSink(QStringLiteral("test")))
        return fail(QStringLiteral("the null sink did not become the default"));
    return true;
}

bool PulseAudioServer::setDefaultSink(const QString &sink) const
{
    // The sink shows a moment after it is made, so the setting is tried again too.
    QByteArray defaultSink;
    return waitUntil([&] {
        return pactl({QStringLiteral("set-default-sink"), sink}) && pactl({"get-default-sink"}, &defaultSink)
            && QString::fromUtf8(defaultSink.trimmed()) == sink;
    });
}

QString PulseAudioServer::logs() const
{
    QString text;
    for (const auto &process : m_processes) {
        text += QStringLiteral("\n[") + process->program() + QStringLiteral("] ") +
                QString::fromLocal8Bit(process->readAll());
    }
    return text;
}

PulseAudioServer::~PulseAudioServer()
{
    stop();
}

QString PulseAudioServer::address() const
{
    return QStringLiteral("unix:") + m_runtime.path() + QStringLiteral("/pulse/native");
}

bool PulseAudioServer::pactl(const QStringList &arguments, QByteArray *output) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), address());
    environment.insert(QStringLiteral("HOME"), m_home.path());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("pactl"), arguments);
    const bool ran = process.waitForFinished(20'000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (output)
        *output = process.readAllStandardOutput();
    return ran;
}

void PulseAudioServer::stop()
{
    while (!m_processes.empty()) {
        QProcess &process = *m_processes.back();
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10'000))
                process.kill();
            process.waitForFinished();
        }
        m_processes.pop_back();
    }
}

} // namespace quenlark::test
