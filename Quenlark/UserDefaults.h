#pragma once

#include "protocol/Error.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

#include <sys/types.h>

namespace quenlark {

// The user's preferences: a typed JSON object in one file, shared by every
// process of the user (the desktop application and the headless receiver).
//
// Reads see what another process wrote: the file is read again whenever it
// changed on disk. Writes hold a lock file, merge into what is on disk at that
// moment and replace the file atomically, so two processes writing at once
// lose nothing. A value of the wrong type reads as missing. A damaged file
// reads as empty and is kept aside as "<name>.bad"; it is never replaced
// before something is written.
//
// Lives on the thread that made it (changed() is emitted there); the readers
// may be called from any thread.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    // $XDG_CONFIG_HOME/quenlark/settings.json, ~/.config when unset.
    static QString standardPath();

    explicit UserDefaults(QString path = standardPath(), QObject *parent = nullptr);

    QString path() const { return m_path; }

    // Undefined when nothing is stored.
    QJsonValue value(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    // Only whole numbers count as integers.
    std::optional<qint64> integer(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    // Only a list whose every element is a text.
    std::optional<QStringList> stringList(const QString &key) const;

    // An undefined or null value removes the key. Fails with a readable
    // description when the file cannot be written; nothing changes then.
    Result<void> setValue(const QString &key, const QJsonValue &value);
    Result<void> setBoolean(const QString &key, bool value) { return setValue(key, value); }
    Result<void> setInteger(const QString &key, qint64 value) { return setValue(key, value); }
    Result<void> setString(const QString &key, const QString &value) { return setValue(key, value); }
    Result<void> setStringList(const QString &key, const QStringList &value);
    Result<void> remove(const QString &key) { return setValue(key, QJsonValue::Undefined); }

signals:
    // After a write from this object, with the key that changed.
    void changed(const QString &key);

private:
    struct FileStamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 modifiedNs = 0;
        friend bool operator==(const FileStamp &, const FileStamp &) = default;
    };

    FileStamp stamp() const;
    // Whether this process holds the settings file's lock.
    enum class FileLock { notHeld, held };
    // With m_mutex held: reads the file when it changed since the last read,
    // and always while this process holds the file lock.
    void refreshLocked(FileLock fileLock) const;

    QString m_path;
    mutable std::mutex m_mutex;
    mutable QJsonObject m_values;
    mutable std::optional<FileStamp> m_loaded;
};

} // namespace quenlark
