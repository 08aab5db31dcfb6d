#pragma once

#include "receiver/AdapterPaths.h"
#include "receiver/NowPlayingBackend.h"
#include "receiver/ResidentAdapter.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

namespace quenlark {

// What plays, read and driven through the media adapter. One-shot, every
// call runs "/usr/bin/perl scriptPath frameworkPath ..." once and, for a
// reading, parses the JSON it prints. Resident, calls go to the one helper
// that a ResidentAdapter keeps running, and a call it cannot answer runs the
// one-shot adapter instead, except a command the helper was given, which
// fails as a player that did not answer. The adapter processes are children of this
// object, so destroying it kills them and drops their completions. The server
// waits for each call before the next, so a run that outlasts `timeout` is
// killed and fails as a player that did not answer. The helper's exit
// statuses become what they mean (no session bus, nothing playing, refused,
// no answer); any other failure stays a process failure of perl with its
// status.
class AdapterNowPlayingBackend : public QObject, public NowPlayingBackend {
    Q_OBJECT
public:
    // Well above the slowest honest run: a web cover may take the helper 2 s,
    // and the bridge waits up to 4 s for a player busy with a command.
    static constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(5);

    enum class Mode { oneShot, resident };

    AdapterNowPlayingBackend(QString scriptPath, QString frameworkPath,
                             std::chrono::milliseconds timeout = defaultTimeout, QObject *parent = nullptr,
                             Mode mode = Mode::oneShot);
    explicit AdapterNowPlayingBackend(const AdapterPaths &paths, std::chrono::milliseconds timeout = defaultTimeout,
                                      QObject *parent = nullptr, Mode mode = Mode::oneShot);

    const QString &scriptPath() const { return m_scriptPath; }
    const QString &frameworkPath() const { return m_frameworkPath; }
    // The resident helper, null when one-shot: what its change watcher listens to.
    ResidentAdapter *resident() const { return m_resident; }

    void nowPlaying(Completion<std::optional<NowPlayingInfo>> done) override;
    void send(MediaCommand command, Completion<void> done) override;
    void seek(double seconds, Completion<void> done) override;

    // The adapter's output of a reading as an item; absent when nothing
    // plays. A pure function, open so that it can be fuzzed on its own.
    static Result<std::optional<NowPlayingInfo>> parse(const QString &output);
    // What a failed run of the helper means to a user.
    static Error meaning(const Error &failure);

private:
    // As parse, and the resident helper's name for the reading's cover.
    static Result<std::optional<NowPlayingInfo>> read(const QString &output, QByteArray *artworkTag);
    void adapter(const QStringList &arguments, Completion<QString> done);
    // A command, answered {"exitStatus":N} by the resident helper.
    void command(const QStringList &arguments, Completion<void> done);

    QString m_scriptPath;
    QString m_frameworkPath;
    std::chrono::milliseconds m_timeout;
    ResidentAdapter *m_resident = nullptr;
    // The resident helper's last reading and what it made: a steady play
    // answers the same line, cover and all, and it is not parsed again.
    QByteArray m_lastLine;
    std::optional<NowPlayingInfo> m_lastReading;
    // The last cover the helper sent and its name for it, which the next
    // reading asks it not to send again.
    QByteArray m_heldArtworkTag;
    QByteArray m_heldArtwork;
};

} // namespace quenlark
