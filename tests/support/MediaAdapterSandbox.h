#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace quenlark::test {

// A session D-Bus of the test's own, and mpv players on it with their MPRIS
// script. While it lives, this process's environment points at that bus (and
// at private HOME, XDG_RUNTIME_DIR and XDG_CACHE_HOME), so that the children
// the test starts use it; the previous environment comes back afterwards.
class MediaAdapterSandbox {
public:
    // Starts the bus and points the environment at it; null with the reason
    // in `why` when the bus does not start.
    static std::unique_ptr<MediaAdapterSandbox> start(QString *why);
    ~MediaAdapterSandbox();
    MediaAdapterSandbox(const MediaAdapterSandbox &) = delete;
    MediaAdapterSandbox &operator=(const MediaAdapterSandbox &) = delete;

    QString busAddress() const { return m_busAddress; }
    QString folder() const { return m_root.path(); }

    // A tagged tone of `seconds` in a folder of its own, with a cover image
    // beside it when `cover` is not empty; empty when sox failed.
    QString makeTone(const QString &name, const QString &title, const QString &artist, int seconds,
                     const QByteArray &cover = {});

    // Starts an mpv that plays `files` as a playlist, with mpv's `options`
    // besides the sandbox's own; its process id, or 0.
    qint64 startPlayer(const QStringList &files, const QStringList &options = {});
    void stopPlayer(qint64 pid);

    // Sets or unsets variables of this process's environment, remembering
    // their first value for the destructor.
    void setEnvironment(const char *name, const QString &value);
    void unsetEnvironment(const char *name);

private:
    MediaAdapterSandbox();
    void remember(const char *name);

    QTemporaryDir m_root;
    QProcess m_bus;
    QString m_busAddress;
    std::vector<std::unique_ptr<QProcess>> m_players;
    QMap<QByteArray, std::optional<QByteArray>> m_savedEnvironment;
};

} // namespace quenlark::test
