#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace quenlark::test {

// A PulseAudio server of the test's own with one null sink named "test", in a
// private runtime directory (mode 700) and home, run as a child process; or
// PipeWire's pulse server on a PipeWire daemon of its own, where no session
// manager names a default sink.
class PulseAudioServer {
public:
    enum class Kind { pulseAudio, pipeWire };

    // Starts the server and waits until it has started; null with the
    // reason (its log) in `why` when it does not.
    static std::unique_ptr<PulseAudioServer> start(QString *why, Kind kind = Kind::pulseAudio);
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer &) = delete;
    PulseAudioServer &operator=(const PulseAudioServer &) = delete;

    QString runtimeDirectory() const { return m_runtime.path(); }
    QString address() const; // "unix:…/pulse/native", as PULSE_SERVER takes it
    QString home() const { return m_home.path(); }

    // Runs pactl against the server and waits for it: for setting the scene.
    bool pactl(const QStringList &arguments) const;

    void stop();
    // Starts it again in the same directories, as when the sound server is
    // restarted: the same address, a fresh null sink; false with the reason
    // in `why` when it does not start.
    bool restart(QString *why);

private:
    PulseAudioServer() = default;
    bool launch(QString *why);
    bool launchPipeWire(QString *why);
    QProcessEnvironment environment() const;

    Kind m_kind = Kind::pulseAudio;
    QTemporaryDir m_runtime;
    QTemporaryDir m_home;
    // PipeWire's daemon, which outlives restarts of its pulse server.
    QProcess m_pipeWire;
    QProcess m_process;
};

} // namespace quenlark::test
