#pragma once

#include "CommandConfirmation.h"
#include "Invocation.h"
#include "ReceiverAddressMemory.h"

#include "Quenlark/KeyStoring.h"
#include "link/DiscoveredReceiver.h"
#include "protocol/RemoteMessage.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace quenlark {

class ReceiverBrowser;
class RemoteClient;
class UserDefaults;

// One run of quenlarkctl: finds the receiver, takes its key and connects,
// then does what the verb asks (a command, a query, the list, a pairing) and
// says how that went with `finished`. What it prints is CtlOutput's.
class CtlSession : public QObject {
    Q_OBJECT
public:
    // The exit statuses, documented in quenlarkctl(1).
    enum Status : int {
        success = 0,
        failed = 1,        // the receiver refused the command, the connection was lost, a key could not be saved
        usage = 2,         // set by main for arguments it cannot read
        notVisible = 3,    // no such receiver, none, or several to choose from
        missingKey = 4,    // no key stored for the receiver
        keyMismatch = 5,   // the receiver refused the key
        noAnswer = 6,      // no connection or no state within the answer limit
    };

    struct Timing {
        // How long discovery may look for a named receiver, as the desktop
        // controller's search grace period.
        std::chrono::milliseconds discoveryLimit = std::chrono::seconds(5);
        // After browsing started: Avahi's first round of answers takes about a second.
        std::chrono::milliseconds discoverySettle = std::chrono::seconds(2);
        // For the connection, and for the first state after each step.
        std::chrono::milliseconds answerLimit = std::chrono::seconds(10);
        // After a command's first state, when no second one comes.
        std::chrono::milliseconds quietPeriod = std::chrono::milliseconds(1500);
        // Following, between tries to reach a receiver that went away.
        std::chrono::milliseconds retryPause = std::chrono::seconds(1);
        // For the connection to where a receiver was last reached, before browsing instead.
        std::chrono::milliseconds recalledLimit = std::chrono::milliseconds(700);
    };

    CtlSession(Invocation invocation, std::unique_ptr<KeyStoring> keyStore, UserDefaults &defaults, Timing timing,
               QObject *parent = nullptr);
    ~CtlSession() override;

    void start();

signals:
    // Once, with the exit status.
    void finished(int status);

private:
    // Where to connect: a discovered receiver, or a host and port.
    struct Target {
        QString name;
        std::optional<DiscoveredReceiver> discovered;
    };

    void discover(const std::optional<QString> &name);
    void browsed(const QList<DiscoveredReceiver> &receivers);
    void discoveryRoundEnded();
    void stopBrowsing();
    void found(std::optional<Target> target);

    // Connects where the receiver was last reached; browses when it was never reached.
    void recallOrDiscover(const std::optional<QString> &name);
    // After the recalled address failed: forgets it and browses.
    void browseInstead();

    void withKey(const Target &target);
    void connectTo(const Target &target, const PairingKey &key);
    void connected(Result<void> result);
    void received(const RemoteMessage &message);
    void ended(const std::optional<Error> &error);

    void retryLater();
    // Closes the connection and lets go of its client, which may be emitting.
    void dropClient();

    // One action per verb, once connected (or browsed).
    // command: sent on the first state, done once a state shows it has run.
    void sendCommand();
    void confirmCommand(const RemoteState &state);
    // query: each state as asked, once or following.
    void showState(const RemoteState &state);
    // list: the receivers the first round found.
    void listReceivers();
    // pair: the key kept once checked, or when it cannot be.
    void pairChecked(std::optional<Result<void>> check);

    void finish(int status, const QString &message = {});

    Invocation m_invocation;
    std::unique_ptr<KeyStoring> m_keyStore;
    UserDefaults &m_defaults;
    Timing m_timing;

    ReceiverBrowser *m_browser = nullptr;
    std::optional<QString> m_wanted;
    bool m_browsing = false; // the Avahi daemon answered
    QList<DiscoveredReceiver> m_receivers;
    QTimer m_discoveryTimer;
    QTimer m_settleTimer;

    ReceiverAddressMemory m_addresses;
    bool m_recalled = false; // m_target's endpoint is the remembered one

    Target m_target;
    std::unique_ptr<RemoteClient> m_client;
    QTimer m_answerTimer;
    QTimer m_quietTimer;
    QTimer m_retryTimer;
    std::optional<PairingKey> m_key;
    bool m_connected = false;
    // Following, the receiver went away: it is looked for until it is back.
    bool m_away = false;
    std::optional<RemoteState> m_lastState;
    std::optional<CommandConfirmation> m_confirmation;
    std::optional<QString> m_lastPrinted;
    bool m_finished = false;
};

} // namespace quenlark
