#pragma once

#include "Quenlark/AppIdentifier.h"
#include "protocol/Error.h"

#include <QString>

#include <mutex>
#include <optional>

class QObject;

namespace quenlark {

// The one Plex token, kept in the secret store beside the pairing keys. The
// receiver's fallback player asks for it on its own thread on every Plex
// lookup while the settings may change it, so every member may be called from
// any thread and none of them waits for the store.
class PlexTokenStore {
public:
    static inline const QString tokenAccount = QStringLiteral("plex-token");

    static PlexTokenStore &shared();

    // The application uses shared(); tests make their own.
    explicit PlexTokenStore(QString service = appIdentifier, QString account = tokenAccount);
    PlexTokenStore(const PlexTokenStore &) = delete;
    PlexTokenStore &operator=(const PlexTokenStore &) = delete;

    // The cached token. The first call starts reading the store and answers
    // absent until that read is done; afterwards only set() changes the cache.
    std::optional<QString> token();

    // Trims white space at both ends; a token that is then empty, or none,
    // removes the item and never fails. Otherwise replaces or adds the item
    // and fails with a readable description, the cache left as it was.
    void set(const std::optional<QString> &token, QObject *context, Completion<void> done);

private:
    enum class CacheState { notLoaded, loading, loaded };

    const QString m_service;
    const QString m_account;
    std::mutex m_lock; // guards the two below
    CacheState m_state = CacheState::notLoaded;
    std::optional<QString> m_cached;
};

} // namespace quenlark
