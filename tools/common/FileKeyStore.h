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
// nothing. A damaged file reads as empty and is kept aside as "<name>.bad"
// when something is written.
class FileKeyStore final : public KeyStoring {
public:
    // $XDG_STATE_HOME/quenlark/keys.json, ~/.local/state when unset.
    static QString standardPath();

    explicit FileKeyStore(QString path = standardPath()) : m_path(std::move(path)) {}

    QString path() const { return m_path; }

    void load(const QString &account, QObject *context, Lookup<PairingKey> done) override;
    void save(const PairingKey &key, const QString &account, QObject *context, Completion<void> done) override;
    void remove(const QString &account) override;

private:
    // Runs `change` on the stored object under the lock and writes the result.
    Result<void> update(const std::function<void(QJsonObject &)> &change) const;

    QString m_path;
};

} // namespace quenlark
