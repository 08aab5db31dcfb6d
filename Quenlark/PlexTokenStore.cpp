/*
 * Keeps one token in memory in front of the secret store. Reads and changes run as store jobs with
 * two callbacks: the first updates the cache under the lock, the second reports to the caller of
 * set(). The cache state moves from not loaded through loading to loaded, and a finished change
 * jumps straight to loaded, which makes a read still under way discard its answer.
 */
#include "Quenlark/PlexTokenStore.h"

#include "Quenlark/SecretStoreJobs.h"

#include <QStringDecoder>

namespace quenlark {

namespace {

// Absent unless the bytes are valid UTF-8: a replacement character would make
// a token that no server accepts.
std::optional<QString> decodeToken(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so the error check has to follow it.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

PlexTokenStore &PlexTokenStore::shared()
{
    static PlexTokenStore store;
    return store;
}

PlexTokenStore::PlexTokenStore(QString service, QString account)
    : m_service(std::move(service)), m_account(std::move(account))
{
}

std::optional<QString> PlexTokenStore::token()
{
    std::lock_guard guard(m_lock);
    if (m_state != CacheState::notLoaded)
        return m_cached;
    // Set before the job starts, so that further calls find a read under way and start no second
    // one. The lock is still held here and the callback takes it too, so the callback must not run
    // inside this call.
    m_state = CacheState::loading;
    SecretStoreJobs::run({SecretStoreRequest::Kind::read, m_service, m_account, {}},
                         [this](const SecretStoreAnswer &answer) {
                             std::lock_guard guard(m_lock);
                             // A set() that finished meanwhile knows better.
                             if (m_state != CacheState::loading)
                                 return;
                             // A failed read also ends as loaded, with no token, and is not
                             // repeated.
                             m_state = CacheState::loaded;
                             m_cached = answer.data && !answer.error ? decodeToken(*answer.data) : std::nullopt;
                         },
                         nullptr, {});
    return std::nullopt;
}

void PlexTokenStore::set(const std::optional<QString> &token, QObject *context, Completion<void> done)
{
    // " abc " is saved and cached as "abc"; no token and blanks alone both become empty and take
    // the removal path.
    const QString trimmed = token ? token->trimmed() : QString();
    if (trimmed.isEmpty()) {
        // Removing never fails: a missing item is what was asked for.
        SecretStoreJobs::run({SecretStoreRequest::Kind::remove, m_service, m_account, {}},
                             [this](const SecretStoreAnswer &) {
                                 std::lock_guard guard(m_lock);
                                 // Loaded with nothing cached, so the next token() answers absent
                                 // without reading the store.
                                 m_state = CacheState::loaded;
                                 m_cached.reset();
                             },
                             context, [done = std::move(done)](SecretStoreAnswer) { done({}); });
        return;
    }
    SecretStoreJobs::run({SecretStoreRequest::Kind::writeText, m_service, m_account, trimmed.toUtf8()},
                         [this, trimmed](const SecretStoreAnswer &answer) {
                             // Returning before the state is touched lets a read under way still
                             // fill the cache.
                             if (answer.error)
                                 return;
                             std::lock_guard guard(m_lock);
                             m_state = CacheState::loaded;
                             m_cached = trimmed;
                         },
                         context, [done = std::move(done)](SecretStoreAnswer answer) {
                             if (answer.error)
                                 done(Error(Failure{*answer.error}));
                             else
                                 done({});
                         });
}

} // namespace quenlark
