#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace quenlark::test {

// A PulseAudio server of the test's own with one null sink named "test" as
// the default sink, in a private runtime directory (mode 700) and home, run
// as child processes: PulseAudio itself, or PipeWire's PulseAudio service
// (pipewire, wireplumber with no device monitors and pipewire-pulse, on a
// session bus of their own), as most desktops run it.
class PulseAudioServer {
public:
    enum class Implementation { PulseAudio, PipeWire };

    // Starts the server and waits until it serves the sink; null with the
    // reason (its log) in `why` when it does not.
    static std::unique_ptr<PulseAudioServer> start(QString *why,
                                                   Implementation implementation = Implementation::PulseAudio);
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer &) = delete;
    PulseAudioServer &operator=(const PulseAudioServer &) = delete;

    QString runtimeDirectory() const { return m_runtime.path(); }
    QString address() const; // "unix:…/pulse/native", as PULSE_SERVER takes it
    QString home() const { return m_home.path(); }

    // Runs pactl against the server and waits for it: for setting the scene;
    // its standard output in `output` when given.
    bool pactl(const QStringList &arguments, QByteArray *output = nullptr) const;

    // Makes `sink` the default and waits until the server says it is: on
    // PipeWire the session manager applies it a moment after the answer.
    bool setDefaultSink(const QString &sink) const;

    void stop();
    // Starts it again in the same directories, as when the sound server is
    // restarted: the same address, a fresh null sink; false with the reason
    // in `why` when it does not start.
    bool restart(QString *why);

private:
    explicit PulseAudioServer(Implementation implementation) : m_implementation(implementation) {}
    bool launch(QString *why);
    bool launchPulseAudio(QString *why);
    bool launchPipeWire(QString *why);
    QProcess &spawn(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment);
    QString logs() const;

    Implementation m_implementation;
    QTemporaryDir m_runtime;
    QTemporaryDir m_home;
    // In the order they start; stopped the other way round.
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace quenlark::test
