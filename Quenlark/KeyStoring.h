#pragma once

#include "protocol/PairingKey.h"
#include "protocol/Error.h"

#include <QString>

class QObject;

namespace quenlark {

// Where pairing keys are kept: the receiver's own under "receiver", a
// controller's under the receiver's service name. The store may have to ask
// the user to unlock it, so every answer comes later, through the event loop
// of the caller's thread, and is dropped when `context` is destroyed first.
class KeyStoring {
public:
    virtual ~KeyStoring() = default;

    // Absent when nothing is stored, the store is locked or refuses, or the
    // bytes are no valid key.
    virtual void load(const QString &account, QObject *context, Lookup<PairingKey> done) = 0;
    // Replaces what the account holds, or adds it. Fails with a readable
    // description; nothing is cached either way.
    virtual void save(const PairingKey &key, const QString &account, QObject *context, Completion<void> done) = 0;
    // Never fails; removing what is not there is no error.
    virtual void remove(const QString &account) = 0;
};

} // namespace quenlark
