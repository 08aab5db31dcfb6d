#include "Quenlark/KeychainKeyStore.h"

#include "Quenlark/SecretStoreJobs.h"

namespace quenlark {

void KeychainKeyStore::load(const QString &account, QObject *context, Lookup<PairingKey> done)
{
    SecretStoreJobs::run({SecretStoreRequest::Kind::read, m_service, account, {}}, {}, context,
                         [done = std::move(done)](SecretStoreAnswer answer) {
                             // A locked or refusing store reads as no key.
                             if (!answer.data || answer.error) {
                                 done(std::nullopt);
                                 return;
                             }
                             done(PairingKey::fromData(*answer.data));
                         });
}

void KeychainKeyStore::save(const PairingKey &key, const QString &account, QObject *context, Completion<void> done)
{
    // Writing an item with the same service and account replaces its data,
    // so one call is update-or-add.
    SecretStoreJobs::run({SecretStoreRequest::Kind::writeBinary, m_service, account, key.data()}, {}, context,
                         [done = std::move(done)](SecretStoreAnswer answer) {
                             if (answer.error)
                                 done(Error(Failure{*answer.error}));
                             else
                                 done({});
                         });
}

void KeychainKeyStore::remove(const QString &account)
{
    SecretStoreJobs::run({SecretStoreRequest::Kind::remove, m_service, account, {}}, {}, nullptr, {});
}

} // namespace quenlark
