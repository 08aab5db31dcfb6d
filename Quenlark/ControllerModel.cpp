#include "Quenlark/ControllerModel.h"

#include "Quenlark/AppSettings.h"
#include "Quenlark/AssignChanged.h"
#include "Quenlark/KeyStoring.h"
#include "Quenlark/UserDefaults.h"
#include "link/ConnectionFailure.h"
#include "link/RemoteClient.h"
#include "protocol/Overloaded.h"
#include "protocol/RemoteError.h"

#include <QCoreApplication>

#include <algorithm>

namespace quenlark {

// One connection attempt and, once it is up, its link. Destroying it ends
// both: the client goes with it, and so do the answers it still owes.
struct ControllerModel::Attempt {
    Attempt(DiscoveredReceiver receiver, PairingKey key) : receiver(std::move(receiver)), key(key) {}

    // The selection it serves, as it was selected: identity only, never an address.
    DiscoveredReceiver receiver;
    PairingKey key;
    // None when the receiver was not on the network to connect to.
    std::unique_ptr<RemoteClient> client;
    QTimer timeout;
    // The connect step has its outcome: success, failure or time-out, whichever came first.
    bool connectSettled = false;
    bool linkUp = false;
};

ControllerModel::ControllerModel(KeyStoring &keyStore, UserDefaults &defaults, Durations durations, Browse browse,
                                 QObject *parent)
    : QObject(parent), m_keyStore(keyStore), m_defaults(defaults), m_durations(durations),
      m_browse(std::move(browse))
{
    // Precise: a period given as a duration is never cut short.
    m_graceTimer.setSingleShot(true);
    m_graceTimer.setTimerType(Qt::PreciseTimer);
    m_graceTimer.setInterval(m_durations.searchGrace);
    connect(&m_graceTimer, &QTimer::timeout, this, [this] { setSearchGraceOver(true); });

    m_retryTimer.setSingleShot(true);
    m_retryTimer.setTimerType(Qt::PreciseTimer);
    m_retryTimer.setInterval(m_durations.retryDelay);
    connect(&m_retryTimer, &QTimer::timeout, this, &ControllerModel::retryNow);
}

ControllerModel::~ControllerModel() = default;

ControllerStatus ControllerModel::status() const
{
    ControllerStatus::Input input;
    input.localNetworkDenied = m_browserDenied || m_connectDenied;
    if (m_selected) {
        const std::optional<DiscoveredReceiver> live = liveEntry(*m_selected);
        input.selectedName = m_selected->name;
        input.selectedKind = live ? live->kind : m_selected->kind;
        input.selectedVisible = live.has_value();
    }
    input.link = m_connection;
    if (AppSettings::autoConnect(m_defaults))
        input.rememberedName = m_defaults.string(AppSettings::lastReceiverNameKey);
    input.anyReceivers = !m_receivers.isEmpty();
    input.searchGraceOver = m_searchGraceOver;
    return ControllerStatus::derive(input);
}

void ControllerModel::startBrowsing()
{
    if (m_discovery)
        return;
    setSearchGraceOver(false);
    m_graceTimer.start();
    m_discovery = std::make_unique<QObject>();
    m_browse(m_discovery.get(), [this](const BrowserEvent &event) { handle(event); });
}

void ControllerModel::shutdown()
{
    m_discovery.reset();
    m_graceTimer.stop();
    m_keyRequest.reset();
    tearDown();
    m_browserDenied = false;
    m_connectDenied = false;
    setReceivers({});
    setSelected(std::nullopt);
    setConnection(LinkState::idle);
    setNeedsPairing(false);
    setSearchGraceOver(false);
}

void ControllerModel::handle(const BrowserEvent &event)
{
    switch (event.which) {
    case BrowserEvent::Case::localNetworkDenied:
        m_browserDenied = true;
        break;
    case BrowserEvent::Case::ready:
        m_browserDenied = false;
        break;
    case BrowserEvent::Case::receivers: {
        m_browserDenied = false;
        const std::optional<DiscoveredReceiver> before = m_selected ? liveEntry(*m_selected) : std::nullopt;
        setReceivers(event.list);
        autoSelect();
        retryMismatchOnAnnouncement(before);
        break;
    }
    }
}

void ControllerModel::retryMismatchOnAnnouncement(const std::optional<DiscoveredReceiver> &before)
{
    if (m_connection != LinkState::keyMismatch || !m_selected)
        return;
    const std::optional<DiscoveredReceiver> now = liveEntry(*m_selected);
    if (!now)
        return;
    // A receiver that came back, or moved, has started again, perhaps with
    // the key this computer holds (or was paired anew meanwhile). One that
    // is merely still there is not asked again: its key has not changed.
    const bool announcedAnew = !before || before->endpoint.port != now->endpoint.port
                               || before->endpoint.addresses != now->endpoint.addresses;
    if (announcedAnew)
        select(*m_selected);
}

void ControllerModel::autoSelect()
{
    if (!AppSettings::autoConnect(m_defaults) || m_selected)
        return;
    const std::optional<QString> name = m_defaults.string(AppSettings::lastReceiverNameKey);
    if (!name)
        return;
    const auto found = std::find_if(m_receivers.cbegin(), m_receivers.cend(),
                                    [&](const DiscoveredReceiver &receiver) { return receiver.name == *name; });
    if (found != m_receivers.cend())
        select(*found);
}

void ControllerModel::select(const DiscoveredReceiver &receiver)
{
    m_connectDenied = false;
    // The old link goes at once; until the store answers there is no attempt.
    tearDown();
    setConnection(LinkState::idle);
    setSelected(receiver);
    remember(receiver.name);
    withStoredKey(receiver, [this, receiver](std::optional<PairingKey> key) {
        if (key) {
            setNeedsPairing(false);
            connectTo(receiver, *key, Try::first);
        } else {
            setNeedsPairing(true);
        }
    });
}

void ControllerModel::remember(const QString &name)
{
    // A preference that cannot be written is a storage error like any other.
    const Result<void> stored = m_defaults.setString(AppSettings::lastReceiverNameKey, name);
    if (!stored)
        showError(stored.error().description());
}

bool ControllerModel::submitPairing(const QString &text)
{
    if (!m_selected)
        return false;
    const std::optional<PairingKey> key = PairingKey::fromDisplayString(text);
    if (!key)
        return false;
    const DiscoveredReceiver receiver = *m_selected;
    m_keyStore.save(*key, receiver.name, newKeyRequest(), [this, receiver, key = *key](Result<void> saved) {
        if (!saved)
            return showError(QCoreApplication::translate("quenlark::ControllerModel", qUtf8Printable(saveFailedPrefix)) + saved.error().description());
        emit pairingStored();
        setNeedsPairing(false);
        connectTo(receiver, key, Try::first);
    });
    return true;
}

void ControllerModel::forgetSelected()
{
    if (!m_selected)
        return;
    // A key still on its way from the store must not connect after this.
    m_keyRequest.reset();
    m_keyStore.remove(m_selected->name);
    tearDown();
    setConnection(LinkState::idle);
    setNeedsPairing(true);
}

void ControllerModel::retry()
{
    m_connectDenied = false;
    m_discovery.reset();
    startBrowsing();
    if (!m_selected)
        return;
    const DiscoveredReceiver receiver = *m_selected;
    withStoredKey(receiver, [this, receiver](std::optional<PairingKey> key) {
        if (key)
            connectTo(receiver, *key, Try::first);
    });
}

void ControllerModel::withStoredKey(const DiscoveredReceiver &receiver,
                                    std::function<void(std::optional<PairingKey>)> then)
{
    m_keyStore.load(receiver.name, newKeyRequest(), std::move(then));
}

QObject *ControllerModel::newKeyRequest()
{
    // Replacing the context drops the older request's answer.
    m_keyRequest = std::make_unique<QObject>();
    return m_keyRequest.get();
}

std::optional<DiscoveredReceiver> ControllerModel::liveEntry(const DiscoveredReceiver &receiver) const
{
    const auto found = std::find(m_receivers.cbegin(), m_receivers.cend(), receiver);
    if (found == m_receivers.cend())
        return std::nullopt;
    return *found;
}

void ControllerModel::tearDown()
{
    m_retryTimer.stop();
    if (m_attempt && m_attempt->client)
        m_attempt->client->close();
    m_attempt.reset();
    setState(std::nullopt);
}

void ControllerModel::connectTo(const DiscoveredReceiver &receiver, const PairingKey &key, Try attempt)
{
    tearDown();
    if (attempt == Try::first)
        setConnection(LinkState::connecting);
    m_attempt = std::make_unique<Attempt>(receiver, key);

    // A receiver that restarts listens on a new port: connect to where
    // discovery says it is now. Without a live entry its old address may by
    // now belong to another service, so there is nothing to connect to.
    const std::optional<DiscoveredReceiver> live = liveEntry(receiver);
    if (!live)
        return settle(LinkState::noAnswer);

    m_attempt->client = std::make_unique<RemoteClient>(live->endpoint, key);
    RemoteClient *client = m_attempt->client.get();
    connect(client, &RemoteClient::received, client, [this](const RemoteMessage &message) { handle(message); });
    connect(client, &RemoteClient::ended, client, [this](const std::optional<Error> &error) { linkEnded(error); });

    m_attempt->timeout.setSingleShot(true);
    m_attempt->timeout.setTimerType(Qt::PreciseTimer);
    connect(&m_attempt->timeout, &QTimer::timeout, client, [this] { connectTimedOut(); });
    m_attempt->timeout.start(m_durations.connectTimeout);
    // Called only while the client exists, and the attempt owns it.
    client->connect([this](Result<void> result) { connectFinished(result); });
}

void ControllerModel::connectFinished(const Result<void> &result)
{
    if (std::exchange(m_attempt->connectSettled, true))
        return; // the time-out came first
    m_attempt->timeout.stop();
    if (!result) {
        const ConnectionFailure failure = ConnectionFailure::classify(result.error());
        m_connectDenied = m_connectDenied || failure == ConnectionFailure::localNetworkDenied;
        return settle(failure == ConnectionFailure::keyMismatch ? LinkState::keyMismatch : LinkState::noAnswer);
    }
    m_attempt->linkUp = true;
    m_connectDenied = false;
    setConnection(LinkState::connected);
    setLastError(std::nullopt);
}

void ControllerModel::connectTimedOut()
{
    if (std::exchange(m_attempt->connectSettled, true))
        return;
    m_attempt->client->close();
    settle(LinkState::noAnswer);
}

void ControllerModel::linkEnded(const std::optional<Error> &error)
{
    // Before the link was up, the connect step's own outcome decides.
    if (!std::exchange(m_attempt->linkUp, false))
        return;
    if (error && ConnectionFailure::classify(*error) == ConnectionFailure::localNetworkDenied) {
        m_connectDenied = true;
        return settle(LinkState::noAnswer);
    }
    settle(LinkState::lost);
}

void ControllerModel::settle(LinkState link)
{
    // Scheduled before anyone hears of the change: whoever reacts by tearing
    // down also stops the retry. A wrong key is never retried by itself.
    if (link != LinkState::keyMismatch)
        m_retryTimer.start();
    setConnection(link);
    setState(std::nullopt);
}

void ControllerModel::retryNow()
{
    // Every tear-down stops this timer and every new selection tears down,
    // so the attempt it finds serves the current selection.
    const DiscoveredReceiver receiver = m_attempt->receiver;
    const PairingKey key = m_attempt->key;
    connectTo(receiver, key, Try::again);
}

void ControllerModel::handle(const RemoteMessage &message)
{
    std::visit(Overloaded{
                   [](const RemoteCommand &) {},
                   [this](const RemoteState &state) { setState(state.keepingArtwork(m_state)); },
                   [this](const Artwork &artwork) {
                       if (m_artworkImages.size() >= artworkLimit)
                           m_artworkImages.clear();
                       const QImage image = QImage::fromData(artwork.jpeg);
                       if (image.isNull())
                           m_artworkImages.remove(artwork.id);
                       else
                           m_artworkImages.insert(artwork.id, image);
                       emit artworkImagesChanged();
                   },
                   [this](const AppIcon &icon) {
                       const QImage image = QImage::fromData(icon.png);
                       if (image.isNull())
                           m_appIcons.remove(icon.bundleIdentifier);
                       else
                           m_appIcons.insert(icon.bundleIdentifier, image);
                       m_appNames.insert(icon.bundleIdentifier, icon.name);
                       emit appIconsChanged();
                       emit appNamesChanged();
                   },
                   [this](const RemoteMessage::ErrorText &error) { showError(error.text); },
               },
               message.value);
}

void ControllerModel::showError(const QString &text)
{
    // Replacing the context drops the older message's timer, so it never clears this one.
    m_errorShown = std::make_unique<QObject>();
    QTimer::singleShot(m_durations.errorDuration, Qt::PreciseTimer, m_errorShown.get(),
                       [this] { setLastError(std::nullopt); });
    setLastError(text);
}

void ControllerModel::send(const RemoteCommand &command)
{
    if (!m_attempt || !m_attempt->client || m_connection != LinkState::connected)
        return;
    m_attempt->client->send(command, [this](Result<void> sent) {
        if (!sent)
            showError(RemoteError::userMessage(sent.error()));
    });
}

void ControllerModel::setOwnService(const std::optional<QString> &name)
{
    if (assignChanged(m_ownService, name))
        setReceivers(m_discovered);
}

void ControllerModel::setReceivers(const QList<DiscoveredReceiver> &discovered)
{
    m_discovered = discovered;
    QList<DiscoveredReceiver> receivers;
    for (const DiscoveredReceiver &receiver : discovered)
        if (receiver.name != m_ownService)
            receivers.append(receiver);
    // Always taken, since a known receiver's port or kind may have changed;
    // only a change of who is there notifies.
    if (assignChanged(m_receivers, std::move(receivers)))
        emit receiversChanged();
}

void ControllerModel::setSelected(const std::optional<DiscoveredReceiver> &selected)
{
    if (assignChanged(m_selected, selected))
        emit selectedChanged();
}

void ControllerModel::setConnection(LinkState connection)
{
    if (assignChanged(m_connection, connection))
        emit connectionChanged();
}

void ControllerModel::setSearchGraceOver(bool over)
{
    if (assignChanged(m_searchGraceOver, over))
        emit searchGraceOverChanged();
}

void ControllerModel::setState(const std::optional<RemoteState> &state)
{
    if (assignChanged(m_state, state))
        emit stateChanged();
}

void ControllerModel::setLastError(const std::optional<QString> &text)
{
    if (assignChanged(m_lastError, text))
        emit lastErrorChanged();
}

void ControllerModel::setNeedsPairing(bool needsPairing)
{
    if (assignChanged(m_needsPairing, needsPairing))
        emit needsPairingChanged();
}

} // namespace quenlark
