#pragma once

#include "receiver/VolumeBackend.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

namespace quenlark {

// Volume and mute of the default sink through `pactl`, one child process per
// operation. pactl runs in the C locale, whose "yes" and "no" are the ones read
// here. pactl waits for ever on a server that stalls, so a run that outlasts
// the time-out is ended and fails. The runs are children of this object, so
// destroying it ends the children still running and drops their completions.
// Lives on the thread that made it.
class PactlVolumeBackend : public QObject, public VolumeBackend {
    Q_OBJECT
public:
    explicit PactlVolumeBackend(QString executable = QStringLiteral("/usr/bin/pactl"),
                                std::chrono::milliseconds timeout = std::chrono::seconds(5),
                                QObject *parent = nullptr);

    // The largest channel percentage over 100, not clamped.
    void volume(Completion<double> done) override;
    // 0…100 percent: 0 unless above 0, otherwise at most 1 times 100 rounded
    // half away from zero.
    void setVolume(double level, Completion<void> done) override;
    // True exactly for "yes".
    void isMuted(Completion<bool> done) override;
    void setMuted(bool muted, Completion<void> done) override;

private:
    void pactl(const QStringList &arguments, Completion<QString> done);

    QString m_executable;
    std::chrono::milliseconds m_timeout;
};

} // namespace quenlark
