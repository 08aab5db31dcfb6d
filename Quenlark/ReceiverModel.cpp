#include "Quenlark/ReceiverModel.h"

#include "Quenlark/AssignChanged.h"

#include "receiver/AdapterPaths.h"
#include "receiver/ChangeWatcher.h"
#include "receiver/CommandExecutor.h"
#include "receiver/RemoteServer.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace quenlark {

// One start in progress: the context of every answer it waits for, and the
// owner of the server it starts until that server listens.
class ReceiverModel::StartTask : public QObject {
public:
    AdapterPaths paths;
    QString name;
    MacKind kind;
    // Set when the chain has reached the server but the key store has not answered; keyLoaded()
    // then takes the last step.
    bool waitingForKey = false;
};

ReceiverModel::ReceiverModel(std::unique_ptr<KeyStoring> keyStore, ReceiverEnvironment environment,
                             std::chrono::milliseconds pollInterval, QObject *parent)
    : QObject(parent)
    , m_keyStore(std::move(keyStore))
    , m_environment(std::move(environment))
    , m_pollInterval(pollInterval)
{
    // Asked in the body, when the members are initialized, so that even an immediate answer finds
    // m_keyLoading true.
    m_keyStore->load(keyAccount, this, [this](std::optional<PairingKey> loaded) { keyLoaded(std::move(loaded)); });
}

ReceiverModel::~ReceiverModel() = default;

void ReceiverModel::keyLoaded(std::optional<PairingKey> loaded)
{
    if (!m_keyLoading)
        return;
    m_keyLoading = false;
    unsigned changes = 0;
    if (loaded) {
        m_key = std::move(loaded);
        changes |= keyChange;
    } else {
        makeKey(changes);
    }
    if (m_startTask && m_startTask->waitingForKey)
        makeServer(changes);
    notify(changes);
}

bool ReceiverModel::makeKey(unsigned &changes)
{
    const std::optional<PairingKey> key = PairingKey::generate();
    if (!key)
        return false;
    // The key is in use before it is saved. A failed save only raises the warning, and the
    // receiver works on with this key until the program ends.
    m_key = key;
    changes |= keyChange;
    m_keyStore->save(*key, keyAccount, this, [this](Result<void> saved) { keySaved(saved.ok()); });
    return true;
}

void ReceiverModel::keySaved(bool saved)
{
    unsigned changes = 0;
    setKeychainWarning(saved ? std::nullopt : std::optional(QCoreApplication::translate("quenlark::ReceiverModel", qUtf8Printable(keychainWarningText))), changes);
    notify(changes);
}

void ReceiverModel::start()
{
    if (m_startTask || m_server)
        return;
    unsigned changes = 0;
    m_startTask = std::make_unique<StartTask>();
    setStatus(Status::starting(), changes);
    QMetaObject::invokeMethod(m_startTask.get(), [this] { run(); }, Qt::QueuedConnection);
    notify(changes);
}

// Each answer from the environment comes back to the model through the
// task's own event queue: it is dropped with the task, and the step never
// runs inside the signal of a child process or socket that stop() may delete.
// A step asks for the next answer before it tells listeners what changed, so
// that a listener who stops (or stops and starts again) drops that answer too.
void ReceiverModel::run()
{
    unsigned changes = 0;
    const std::optional<AdapterPaths> paths = m_environment.adapterPaths();
    if (!paths) {
        setStatus(Status::failed(QCoreApplication::translate("quenlark::ReceiverModel", qUtf8Printable(adapterMissingText))), changes);
        finish();
        notify(changes);
        return;
    }
    StartTask *task = m_startTask.get();
    task->paths = *paths;
    setAdapterWorks(std::nullopt, changes);
    m_environment.selfTest(*paths, task, [this, task](bool works) {
        QMetaObject::invokeMethod(task, [this, works] { adapterTested(works); }, Qt::QueuedConnection);
    });
    notify(changes);
}

void ReceiverModel::adapterTested(bool works)
{
    unsigned changes = 0;
    setAdapterWorks(works, changes);
    StartTask *task = m_startTask.get();
    task->name = m_environment.computerName();
    m_environment.detectKind(task, [this, task](MacKind kind) {
        QMetaObject::invokeMethod(task, [this, kind] { kindDetected(kind); }, Qt::QueuedConnection);
    });
    notify(changes);
}

void ReceiverModel::kindDetected(MacKind kind)
{
    m_startTask->kind = kind;
    // The key store has not answered yet: the key it holds is the one controllers know.
    if (m_keyLoading) {
        m_startTask->waitingForKey = true;
        return;
    }
    unsigned changes = 0;
    makeServer(changes);
    notify(changes);
}

void ReceiverModel::makeServer(unsigned &changes)
{
    StartTask *task = m_startTask.get();
    task->waitingForKey = false;
    if (!m_key) {
        setStatus(Status::failed(QCoreApplication::translate("quenlark::ReceiverModel", qUtf8Printable(keyGenerationFailedText))), changes);
        finish();
        return;
    }
    auto executor = [make = m_environment.makeExecutor, paths = task->paths] { return make(paths); };
    auto *server = new RemoteServer(std::move(executor), *m_key, task->name, task->kind, m_environment.advertising,
                                    m_pollInterval, RemoteServer::defaultIconLoader(), task);
    // Answers through the server's own queue: dropped when the task, and the server with it, goes first.
    server->setChangeWatcher(m_environment.makeWatcher);
    if (m_environment.port)
        server->setPreferredPort(m_environment.port());
    server->start([this, server](Result<quint16> port) { serverStarted(server, std::move(port)); });
}

void ReceiverModel::serverStarted(RemoteServer *server, Result<quint16> port)
{
    unsigned changes = 0;
    if (port) {
        server->setParent(nullptr);
        m_server.reset(server);
        changes |= serverChange;
        setStatus(Status::listening(server->name(), *port), changes);
        connect(server, &RemoteServer::renamed, this, [this, port = *port](const QString &name) {
            unsigned renamedChanges = 0;
            setStatus(Status::listening(name, port), renamedChanges);
            notify(renamedChanges);
        });
        if (m_environment.keepPort)
            m_environment.keepPort(*port);
    } else {
        setStatus(Status::failed(QCoreApplication::translate("quenlark::ReceiverModel", qUtf8Printable(listenFailedText)) + port.error().description()), changes);
    }
    finish();
    notify(changes);
}

void ReceiverModel::finish()
{
    // Deferred: this runs inside an answer delivered to the task or its server.
    m_startTask.release()->deleteLater();
}

void ReceiverModel::stop()
{
    unsigned changes = 0;
    std::unique_ptr<StartTask> task = std::move(m_startTask);
    std::unique_ptr<RemoteServer> server = std::move(m_server);
    if (server) {
        server->stop();
        changes |= serverChange;
    }
    setStatus(Status::stopped(), changes);
    // Destroying the task drops its pending answers and the server it was starting.
    task.reset();
    server.reset();
    notify(changes);
}

void ReceiverModel::regenerateKey()
{
    const bool wasActive = m_server || m_startTask;
    stop();
    unsigned changes = 0;
    // The stored key, should it still arrive, is the one being replaced.
    m_keyLoading = false;
    const bool made = makeKey(changes);
    if (!made)
        setStatus(Status::failed(QCoreApplication::translate("quenlark::ReceiverModel", qUtf8Printable(keyGenerationFailedText))), changes);
    notify(changes);
    if (wasActive && made)
        start();
}

void ReceiverModel::setStatus(Status status, unsigned &changes)
{
    if (assignChanged(m_status, std::move(status)))
        changes |= statusChange;
}

void ReceiverModel::setAdapterWorks(std::optional<bool> works, unsigned &changes)
{
    if (assignChanged(m_adapterWorks, works))
        changes |= adapterWorksChange;
}

void ReceiverModel::setKeychainWarning(std::optional<QString> warning, unsigned &changes)
{
    if (assignChanged(m_keychainWarning, std::move(warning)))
        changes |= keychainWarningChange;
}

void ReceiverModel::notify(unsigned changes)
{
    if (changes & statusChange)
        emit statusChanged();
    if (changes & keyChange)
        emit keyChanged();
    if (changes & adapterWorksChange)
        emit adapterWorksChanged();
    if (changes & keychainWarningChange)
        emit keychainWarningChanged();
    if (changes & serverChange)
        emit serverChanged();
}

} // namespace quenlark
