#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A PulseAudio server of the test's own with one null sink named "test", in a
// private runtime directory (mode 700) and home, run as a child process.
class PulseAudioServer {
public:
    PulseAudioServer();
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer &) = delete;
    PulseAudioServer &operator=(const PulseAudioServer &) = delete;

    bool started() const { return m_started; }
    QString log() const { return m_log; }
    QString runtimeDirectory() const { return m_runtime.path(); }
    QString address() const; // "unix:…/pulse/native", as PULSE_SERVER takes it
    QString home() const { return m_home.path(); }


    // Runs pactl against the server and waits for it: for setting the scene.
    bool pactl(const QStringList &arguments) const;

    void stop();

private:
    QTemporaryDir m_runtime;
    QTemporaryDir m_home;
    QProcess m_process;
    QString m_log;
    bool m_started = false;
};
