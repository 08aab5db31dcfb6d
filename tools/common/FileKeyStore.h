#pragma once

#include "Quenlark/KeyStoring.h"

#include <QJsonObject>
#include <QString>

#include <functional>

namespace quenlark {

// Pairing keys in one file that only its user may read, for a computer where
// no Secret Service runs (a headless media box). One JSON object maps each
// account to its key's bytes in hex. Every change holds a lock file, merges
// into what is on disk at that moment and replaces the file atomically with
// mode 0600, so the receiver and the command line can write at once and lose
// nothing. A damaged file (cut short, overwritten in part) gives the keys that
// can still be read from it; the first time it is read, a copy of it is made
// as "<name>.bad" and `warn` says so once. A write replaces it with what
// could be read and the change.
class FileKeyStore final : public KeyStoring {
public:
    using Warning = std::function<void(const QString &)>;

    // $XDG_STATE_HOME/quenlark/keys.json, ~/.local/state when unset.
    static QString standardPath();
    // "<program>: text" on standard error, which is the receiver's log.
    static void toStandardError(const QString &text);

    explicit FileKeyStore(QString path = standardPath(), Warning warn = toStandardError)
        : m_path(std::move(path)), m_warn(std::move(warn))
    {
    }

    QString path() const { return m_path; }
    // Whether the file was damaged when it was last read.
    bool damaged() const { return m_damaged; }

    void load(const QString &account, QObject *context, Lookup<PairingKey> done) override;
    void save(const PairingKey &key, const QString &account, QObject *context, Completion<void> done) override;
    void remove(const QString &account) override;

private:
    // The stored object, or what could be read of a damaged one; fails only
    // when a damaged file cannot be copied aside.
    Result<QJsonObject> read() const;
    // Runs `change` on the stored object under the lock and writes the result.
    Result<void> update(const std::function<void(QJsonObject &)> &change) const;

    QString m_path;
    Warning m_warn;
    mutable bool m_damaged = false;
    mutable bool m_copied = false;
};

} // namespace quenlark
