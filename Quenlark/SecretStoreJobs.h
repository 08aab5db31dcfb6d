#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace quenlark {

// One request to the Secret Service for the item (service, account).
struct SecretStoreRequest {
    enum class Kind { read, writeText, writeBinary, remove };
    Kind kind = Kind::read;
    QString service;
    QString account;
    QByteArray data; // what a write stores
};

// What the Secret Service answered.
struct SecretStoreAnswer {
    std::optional<QByteArray> data; // what a read found; absent when there is no item
    std::optional<QString> error;   // why the request failed, readable
};

// Runs QtKeychain's jobs where they are safe, whichever thread asks: on the
// application's main thread, because QtKeychain queues every job in one
// object made on first use and libsecret answers through the GLib context of
// the thread that asked. Nothing blocks while the store answers (it may be
// waiting for the user to unlock the keyring). Jobs run one at a time in the
// order they were asked for.
namespace SecretStoreJobs {

// `settled` runs on the main thread once the store has answered, whatever
// became of `context`; then `done` runs on `context`'s thread, or never when
// `context` is destroyed first. Either may be empty.
void run(SecretStoreRequest request, std::function<void(const SecretStoreAnswer &)> settled, QObject *context,
         std::function<void(SecretStoreAnswer)> done);

} // namespace SecretStoreJobs

} // namespace quenlark
