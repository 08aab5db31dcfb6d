#pragma once

#include "link/BrowserEvent.h"
#include "link/ControllerStatus.h"
#include "link/DiscoveredReceiver.h"
#include "link/LinkState.h"
#include "link/ReceiverBrowser.h"
#include "protocol/Error.h"
#include "protocol/PairingKey.h"
#include "protocol/RemoteCommand.h"
#include "protocol/RemoteMessage.h"
#include "protocol/RemoteState.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace quenlark {

class KeyStoring;
class UserDefaults;

// The controller role: discovers receivers, re-selects the one chosen last,
// connects to the selection with its stored pairing key and keeps the link up
// with retries, turns what the receiver sends into observable state, and
// sends the commands of the popover and the shortcuts.
//
// Lives on the main thread. Every observable field has a change signal that
// fires only when the value really changes; the three image and name maps are
// updated in place and notify on every update.
class ControllerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<quenlark::DiscoveredReceiver> receivers READ receivers NOTIFY receiversChanged)
    Q_PROPERTY(std::optional<quenlark::DiscoveredReceiver> selected READ selected NOTIFY selectedChanged)
    Q_PROPERTY(quenlark::LinkState connection READ connection NOTIFY connectionChanged)
    Q_PROPERTY(bool searchGraceOver READ searchGraceOver NOTIFY searchGraceOverChanged)
    Q_PROPERTY(std::optional<quenlark::RemoteState> state READ state NOTIFY stateChanged)
    Q_PROPERTY(std::optional<QString> lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(bool needsPairing READ needsPairing NOTIFY needsPairingChanged)
    Q_PROPERTY(QMap<QString, QImage> artworkImages READ artworkImages NOTIFY artworkImagesChanged)
    Q_PROPERTY(QMap<QString, QImage> appIcons READ appIcons NOTIFY appIconsChanged)
    Q_PROPERTY(QMap<QString, QString> appNames READ appNames NOTIFY appNamesChanged)

public:
    using Deliver = std::function<void(const quenlark::BrowserEvent &)>;
    // Makes a fresh discovery stream owned by `owner` that hands each event
    // to `deliver`. Destroying `owner` ends the stream.
    using Browse = std::function<void(QObject *owner, Deliver deliver)>;

    // A Browse over any stream shaped like ReceiverBrowser: a QObject made by
    // `make(owner)` that reports through its `event` signal.
    template <typename Make>
    static Browse streamsFrom(Make make)
    {
        return [make](QObject *owner, Deliver deliver) {
            auto *stream = make(owner);
            QObject::connect(stream, &std::remove_pointer_t<decltype(stream)>::event, stream, std::move(deliver));
        };
    }
    // Discovery on the local network.
    static Browse liveBrowse() { return streamsFrom(&ReceiverBrowser::events); }

    struct Durations {
        // Pause before an automatic reconnection.
        std::chrono::milliseconds retryDelay{3000};
        // How long lastError stays.
        std::chrono::milliseconds errorDuration{5000};
        // From the start of discovery until a missing receiver counts as not on the network.
        std::chrono::milliseconds searchGrace{5000};
        // How long a connection attempt may take.
        std::chrono::milliseconds connectTimeout{10000};
    };

    // Before a failed save's description. The keys live in the Secret Service
    // keyring (GNOME Keyring, KWallet), so that is where the user looks.
    static inline const QString saveFailedPrefix = QString::fromUtf8(QT_TRANSLATE_NOOP("quenlark::ControllerModel", "Could not save key to the keyring: "));
    // The artwork map is emptied before an insertion once it holds more.
    static constexpr qsizetype artworkLimit = 16;

    // `keyStore` and `defaults` must outlive the model.
    ControllerModel(KeyStoring &keyStore, UserDefaults &defaults, Durations durations, Browse browse = liveBrowse(),
                    QObject *parent = nullptr);
    ~ControllerModel() override;

    const QList<DiscoveredReceiver> &receivers() const { return m_receivers; }
    const std::optional<DiscoveredReceiver> &selected() const { return m_selected; }
    LinkState connection() const { return m_connection; }
    bool searchGraceOver() const { return m_searchGraceOver; }
    const std::optional<RemoteState> &state() const { return m_state; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    bool needsPairing() const { return m_needsPairing; }
    const QMap<QString, QImage> &artworkImages() const { return m_artworkImages; }
    const QMap<QString, QImage> &appIcons() const { return m_appIcons; }
    const QMap<QString, QString> &appNames() const { return m_appNames; }

    // Derived on every read, with the settings as they are now.
    ControllerStatus status() const;

    // Starts discovery and the grace period, unless discovery already runs.
    void startBrowsing();
    // Stops everything and clears the link state; the last error, the maps
    // and the remembered name stay.
    void shutdown();
    // Makes `receiver` the selection and remembers its name, then connects
    // with its stored key or asks for one. The selection again reconnects.
    void select(const DiscoveredReceiver &receiver);
    // False at once when nothing is selected or the text is no pairing key.
    // Otherwise the key is saved under the selection's name and, once the
    // store has it (pairingStored), connected with; a failed save shows
    // saveFailedPrefix and its description, and no attempt is made.
    bool submitPairing(const QString &text);
    // Deletes the selection's key and asks for a new one; the selection stays.
    void forgetSelected();
    // Restarts discovery and reconnects to the selection.
    void retry();
    // Sent only while connected; otherwise dropped without a word.
    void send(const RemoteCommand &command);
    // The service this computer's own receiver listens under, left out of
    // `receivers` (in both modes it would offer to control itself); none
    // while it does not listen.
    void setOwnService(const std::optional<QString> &name);

signals:
    // A key given to submitPairing is in the store; forms may let go of its text.
    void pairingStored();
    void receiversChanged();
    void selectedChanged();
    void connectionChanged();
    void searchGraceOverChanged();
    void stateChanged();
    void lastErrorChanged();
    void needsPairingChanged();
    void artworkImagesChanged();
    void appIconsChanged();
    void appNamesChanged();

private:
    struct Attempt;

    void handle(const BrowserEvent &event);
    void autoSelect();
    // After a wrong key, tries again once the selection is announced anew.
    void retryMismatchOnAnnouncement(const std::optional<DiscoveredReceiver> &before);
    void remember(const QString &name);
    // Looks the receiver's key up; a newer key request or shutdown drops the answer.
    void withStoredKey(const DiscoveredReceiver &receiver, std::function<void(std::optional<PairingKey>)> then);
    QObject *newKeyRequest();
    std::optional<DiscoveredReceiver> liveEntry(const DiscoveredReceiver &receiver) const;

    void tearDown();
    // A retry keeps noAnswer or lost, so the status goes on saying so meanwhile.
    enum class Try { first, again };
    void connectTo(const DiscoveredReceiver &receiver, const PairingKey &key, Try attempt);
    void connectFinished(const Result<void> &result);
    void connectTimedOut();
    void linkEnded(const std::optional<Error> &error);
    void settle(LinkState link);
    void retryNow();

    void handle(const RemoteMessage &message);
    void showError(const QString &text);

    void setReceivers(const QList<DiscoveredReceiver> &receivers);
    void setSelected(const std::optional<DiscoveredReceiver> &selected);
    void setConnection(LinkState connection);
    void setSearchGraceOver(bool over);
    void setState(const std::optional<RemoteState> &state);
    void setLastError(const std::optional<QString> &text);
    void setNeedsPairing(bool needsPairing);

    KeyStoring &m_keyStore;
    UserDefaults &m_defaults;
    const Durations m_durations;
    Browse m_browse;

    QList<DiscoveredReceiver> m_receivers;
    // As discovery reports them, this computer's own receiver among them.
    QList<DiscoveredReceiver> m_discovered;
    std::optional<QString> m_ownService;
    std::optional<DiscoveredReceiver> m_selected;
    LinkState m_connection = LinkState::idle;
    bool m_searchGraceOver = false;
    std::optional<RemoteState> m_state;
    std::optional<QString> m_lastError;
    bool m_needsPairing = false;
    QMap<QString, QImage> m_artworkImages;
    QMap<QString, QImage> m_appIcons;
    QMap<QString, QString> m_appNames;

    // The context of the timer that clears the last error.
    std::unique_ptr<QObject> m_errorShown;
    bool m_browserDenied = false;
    bool m_connectDenied = false;

    // The discovery run: its stream's owner. Stays set when the stream ends
    // by itself, so only retry() or shutdown() start discovery again.
    std::unique_ptr<QObject> m_discovery;
    QTimer m_graceTimer;
    // The context of the one key-store request whose answer still counts.
    std::unique_ptr<QObject> m_keyRequest;
    std::unique_ptr<Attempt> m_attempt;
    QTimer m_retryTimer;
};

} // namespace quenlark
