#pragma once

#include "Quenlark/ControllerModel.h"
#include "Quenlark/KeyStoring.h"
#include "Quenlark/UserDefaults.h"
#include "support/TlsPeer.h"

#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTemporaryDir>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace quenlark::test {

// A discovery stream that the test drives.
class FakeBrowser : public QObject {
    Q_OBJECT
public:
    explicit FakeBrowser(QObject *parent) : QObject(parent) {}

    void report(const QList<DiscoveredReceiver> &receivers) { emit event(BrowserEvent::receivers(receivers)); }

signals:
    void event(const quenlark::BrowserEvent &event);
};

// Pairing keys in memory. Answers through the event loop, as the keyring does,
// and refuses every save while `refusal` holds a description.
class MemoryKeyStore : public KeyStoring {
public:
    std::map<QString, PairingKey> keys;
    std::optional<QString> refusal;

    void load(const QString &account, QObject *context, Lookup<PairingKey> done) override;
    void save(const PairingKey &key, const QString &account, QObject *context, Completion<void> done) override;
    void remove(const QString &account) override { keys.erase(account); }
};

// A receiver as discovery reports one that listens on loopback at `port`.
// Receivers on different interfaces are different services of the same name.
DiscoveredReceiver receiverAt(const QString &name, quint16 port, int interfaceIndex = 1);

// Accepts TCP connections on loopback and never says a word, like a receiver
// that hangs; counts what comes in.
class SilentReceiver {
public:
    // On a port the system chooses, or on `port`.
    explicit SilentReceiver(quint16 port = 0);

    bool listening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }

private:
    QTcpServer m_server;
    int m_connections = 0;
};

// A receiver over real TLS whose every message the test writes itself.
class ScriptedReceiver {
public:
    explicit ScriptedReceiver(const PairingKey &key);

    quint16 port() const { return m_peer.port(); }
    // Takes the next connection and starts its handshake; false when none
    // comes within `timeout`.
    bool accept(std::chrono::milliseconds timeout = 10s);
    // Waits until the connection has taken the message.
    bool send(const RemoteMessage &message);
    // The commands received on the current connection.
    QList<RemoteCommand> commands() const;

private:
    TlsPeer m_peer;
    std::unique_ptr<SecureChannel> m_channel;
    ChannelLog m_log;
};

// Durations short enough for tests, with a connect time-out that a loaded
// machine still meets on loopback.
ControllerModel::Durations quickDurations();
// quickDurations() with another search grace: a long one to see the search
// itself however slow the machine, a short one to see what follows it.
ControllerModel::Durations quickDurations(std::chrono::milliseconds searchGrace);

// A controller model over a fake discovery stream, an in-memory key store
// and settings in a folder of its own. Records every value `connection` takes.
class ControllerHarness {
public:
    explicit ControllerHarness(ControllerModel::Durations durations = quickDurations());

    // The stream of the current discovery run.
    FakeBrowser &stream() { return *streams.last(); }
    // Starts browsing and reports `receivers`.
    void discover(const QList<DiscoveredReceiver> &receivers);
    bool waitForConnection(LinkState link, std::chrono::milliseconds timeout = 10s);
    // Keeps `key` for "Den", discovers `den` under that name, selects it, and
    // is true once it has taken the connection and the model is connected.
    bool connectToDen(ScriptedReceiver &den, const PairingKey &key);

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("quenlark/settings.json"))};
    MemoryKeyStore keyStore;
    // The streams that exist now, oldest first, and how many were made.
    QList<FakeBrowser *> streams;
    int browses = 0;
    QList<LinkState> links;
    ControllerModel model;
};

} // namespace quenlark::test
