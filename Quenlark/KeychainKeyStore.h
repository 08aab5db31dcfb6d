#pragma once

#include "Quenlark/AppIdentifier.h"
#include "Quenlark/KeyStoring.h"

#include <QString>

namespace quenlark {

// Pairing keys in the Secret Service (through QtKeychain), one item per
// account under `service`. Keeps nothing itself: every call asks the store.
// May be used from any thread; the answers come back on the caller's.
class KeychainKeyStore final : public KeyStoring {
public:
    explicit KeychainKeyStore(QString service = appIdentifier) : m_service(std::move(service)) {}

    void load(const QString &account, QObject *context, Lookup<PairingKey> done) override;
    void save(const PairingKey &key, const QString &account, QObject *context, Completion<void> done) override;
    void remove(const QString &account) override;

private:
    QString m_service;
};

} // namespace quenlark
