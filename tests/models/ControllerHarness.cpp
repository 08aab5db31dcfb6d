#include "models/ControllerHarness.h"

#include "protocol/TLSConfig.h"

#include <QTcpSocket>
#include <QTimer>

namespace quenlark::test {

void MemoryKeyStore::load(const QString &account, QObject *context, Lookup<PairingKey> done)
{
    const auto found = keys.find(account);
    std::optional<PairingKey> key;
    if (found != keys.end())
        key = found->second;
    // The key is looked up at the time of the call, so a later change to `keys` does not alter
    // this answer. If `context` is destroyed first, Qt drops the timer and `done` is not called.
    QTimer::singleShot(0, context, [done = std::move(done), key] { done(key); });
}

void MemoryKeyStore::save(const PairingKey &key, const QString &account, QObject *context, Completion<void> done)
{
    if (refusal) {
        QTimer::singleShot(0, context, [done = std::move(done), description = *refusal] {
            done(Error(Failure{description}));
        });
        return;
    }
    // The map changes at once and only the completion waits, so a test can see the key before the
    // model hears of the success.
    keys.insert_or_assign(account, key);
    QTimer::singleShot(0, context, [done = std::move(done)] { done(Result<void>()); });
}

DiscoveredReceiver receiverAt(const QString &name, quint16 port, int interfaceIndex)
{
    ServiceEndpoint endpoint{name, QStringLiteral("_quenlark._tcp"), QStringLiteral("local"), interfaceIndex,
                             {QHostAddress(QHostAddress::LocalHost)}, port};
    return DiscoveredReceiver{name, endpoint, MacKind::macMini};
}

SilentReceiver::SilentReceiver(quint16 port)
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        // One signal may stand for several waiting connections, so the queue is drained. The
        // sockets stay open as children of the server, which leaves the client waiting for an
        // answer.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(&m_server);
            ++m_connections;
        }
    });
    m_server.listen(QHostAddress::LocalHost, port);
}

ScriptedReceiver::ScriptedReceiver(const PairingKey &key) : m_peer(key) {}

bool ScriptedReceiver::accept(std::chrono::milliseconds timeout)
{
    NetworkConnection *connection = m_peer.nextConnection(timeout);
    if (!connection)
        return false;
    m_log = {};
    m_channel = std::make_unique<SecureChannel>(connection);
    // Attached before start() so that no early message is missed. The log was emptied above, so
    // commands() begins anew with each accepted connection; when none comes, the old channel and
    // log stay as they were.
    m_log.attach(*m_channel);
    m_channel->start([](Result<void>) {});
    return true;
}

bool ScriptedReceiver::send(const RemoteMessage &message)
{
    if (!m_channel)
        return false;
    Outcome<void> sent;
    m_channel->send(message, sent.completion());
    return sent.wait() && sent->ok();
}

QList<RemoteCommand> ScriptedReceiver::commands() const
{
    QList<RemoteCommand> commands;
    for (const RemoteMessage &message : m_log.messages)
        if (const auto *command = message.as<RemoteCommand>())
            commands.append(*command);
    return commands;
}

ControllerModel::Durations quickDurations()
{
    return quickDurations(100ms);
}

ControllerModel::Durations quickDurations(std::chrono::milliseconds searchGrace)
{
    return {.retryDelay = 50ms, .errorDuration = 300ms, .searchGrace = searchGrace, .connectTimeout = 5s};
}

// The lambda uses `streams` and `browses`, which works because `model` is declared last: it is
// built after them and destroyed before them. A stream leaves the list when it is destroyed, so
// last() gives the newest one still alive.
ControllerHarness::ControllerHarness(ControllerModel::Durations durations)
    : model(keyStore, defaults, durations, ControllerModel::streamsFrom([this](QObject *owner) {
                ++browses;
                auto *stream = new FakeBrowser(owner);
                streams.append(stream);
                QObject::connect(stream, &QObject::destroyed, [this, stream] { streams.removeOne(stream); });
                return stream;
            }))
{
    QObject::connect(&model, &ControllerModel::connectionChanged, &model,
                     [this] { links.append(model.connection()); });
}

void ControllerHarness::discover(const QList<DiscoveredReceiver> &receivers)
{
    model.startBrowsing();
    stream().report(receivers);
}

bool ControllerHarness::connectToDen(ScriptedReceiver &den, const PairingKey &key)
{
    // The key has to be stored before select(), or the model would ask for pairing and not
    // connect.
    keyStore.keys.insert_or_assign(QStringLiteral("Den"), key);
    discover({receiverAt(QStringLiteral("Den"), den.port())});
    model.select(model.receivers().first());
    return den.accept() && waitForConnection(LinkState::connected);
}

bool ControllerHarness::waitForConnection(LinkState link, std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return model.connection() == link; }, timeout);
}

} // namespace quenlark::test
