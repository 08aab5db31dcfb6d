#pragma once

#include "protocol/MacKind.h"
#include "protocol/Advertising.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenlark {

class ChangeWatcher;
class CommandExecutor;
class UserDefaults;
struct AdapterPaths;

// Everything the receiver's start touches outside the model. Every function
// may be called from any thread; the asynchronous ones answer through the
// event loop of the caller's thread, and not at all once `context` is gone.
struct ReceiverEnvironment {
    // The media adapter's files, when all of them are there.
    std::function<std::optional<AdapterPaths>()> adapterPaths;
    // Whether the adapter passes its own test.
    std::function<void(const AdapterPaths &paths, QObject *context, std::function<void(bool)> done)> selfTest;
    // The executor over the adapter and the system's backends. Called on the
    // server's thread, so that the backends live there.
    std::function<std::unique_ptr<CommandExecutor>(const AdapterPaths &paths)> makeExecutor;
    // What tells the server of changes between polls, made on the server's
    // thread; empty: changes are seen by polling alone.
    std::function<std::unique_ptr<ChangeWatcher>()> makeWatcher;
    // The kind of computer, advertised to controllers.
    std::function<void(QObject *context, std::function<void(MacKind)> done)> detectKind;
    // The service name; never empty.
    std::function<QString()> computerName;
    // The port to listen on, 0 for none; the one listened on is then kept,
    // so that it stays the same from start to start. Either may be empty.
    std::function<quint16()> port;
    std::function<void(quint16)> keepPort;
    Advertising advertising = Advertising::on;

    // This desktop: the adapter in the resources folder, the system's volume,
    // the key-press fallback with the stored Plex token, the players and the
    // sound server watched for changes, the ignored apps and fallback app
    // read from `defaults` at every use, and the port kept in `defaults`. `defaults` must
    // outlive every model that uses the environment.
    static ReceiverEnvironment live(UserDefaults &defaults);
};

} // namespace quenlark
