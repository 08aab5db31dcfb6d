#pragma once

#include "Quenlark/KeyStoring.h"
#include "Quenlark/ReceiverEnvironment.h"
#include "Quenlark/ReceiverStatus.h"
#include "protocol/MacKind.h"
#include "protocol/PairingKey.h"
#include "protocol/Result.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// The property's type is whole where the meta object is made.
Q_MOC_INCLUDE("receiver/RemoteServer.h")

namespace quenlark {

class RemoteServer;

// The receiver role: owns the receiver's pairing key, starts and stops the
// remote server and says how that went. Lives on the main thread.
//
// A start is a task object owned by the model; stopping destroys it, which
// drops every answer still on its way (self-test, kind, server start) and
// the server it was starting.
class ReceiverModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(quenlark::ReceiverStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(std::optional<quenlark::PairingKey> key READ key NOTIFY keyChanged)
    Q_PROPERTY(std::optional<bool> adapterWorks READ adapterWorks NOTIFY adapterWorksChanged)
    Q_PROPERTY(std::optional<QString> keychainWarning READ keychainWarning NOTIFY keychainWarningChanged)
    Q_PROPERTY(quenlark::RemoteServer *server READ server NOTIFY serverChanged)

public:
    using Status = ReceiverStatus;

    // The account of the receiver's own key in any key store; a controller
    // keeps the key of each receiver under that receiver's service name.
    static inline const QString keyAccount = QStringLiteral("receiver");
    static constexpr std::chrono::milliseconds defaultPollInterval = std::chrono::seconds(1);

    static inline const QString adapterMissingText =
        QString::fromUtf8(QT_TRANSLATE_NOOP("quenlark::ReceiverModel", "The media adapter is missing from the app's resources folder."));
    // Followed by the error's description.
    static inline const QString listenFailedText = QString::fromUtf8(QT_TRANSLATE_NOOP("quenlark::ReceiverModel", "Could not start listening: "));
    static inline const QString keychainWarningText =
        QString::fromUtf8(QT_TRANSLATE_NOOP("quenlark::ReceiverModel", "Could not save the key to the keyring. It will change on next launch."));
    static inline const QString keyGenerationFailedText = QString::fromUtf8(QT_TRANSLATE_NOOP("quenlark::ReceiverModel", "Could not make a pairing key."));
    // For the settings to show while adapterWorks is false.
    static inline const QString selfTestFailedText = QString::fromUtf8(QT_TRANSLATE_NOOP("quenlark::ReceiverModel",
        "Media control self-test failed. The adapter cannot run or cannot reach the desktop session's D-Bus."));

    // Asks the store for the key at once; the key is absent until it answers.
    ReceiverModel(std::unique_ptr<KeyStoring> keyStore, ReceiverEnvironment environment,
                  std::chrono::milliseconds pollInterval = defaultPollInterval, QObject *parent = nullptr);
    ~ReceiverModel() override;

    // Begins a start, unless one runs or the server runs already.
    void start();
    // Ends a start in progress and the server.
    void stop();
    // Replaces the key, stores it, and starts again if the receiver was running or starting.
    void regenerateKey();

    const Status &status() const { return m_status; }
    // Absent only until the store has answered, or when no key could be made.
    const std::optional<PairingKey> &key() const { return m_key; }
    // Absent while the self-test has not run, or runs again.
    std::optional<bool> adapterWorks() const { return m_adapterWorks; }
    const std::optional<QString> &keychainWarning() const { return m_keychainWarning; }
    RemoteServer *server() const { return m_server.get(); }

signals:
    void statusChanged();
    void keyChanged();
    void adapterWorksChanged();
    void keychainWarningChanged();
    void serverChanged();

private:
    class StartTask;

    // What a change touched, so that signals go out once the state is whole
    // again: a listener that calls back into the model sees no half-done step.
    enum Change : unsigned {
        statusChange = 1u << 0,
        keyChange = 1u << 1,
        adapterWorksChange = 1u << 2,
        keychainWarningChange = 1u << 3,
        serverChange = 1u << 4,
    };

    void keyLoaded(std::optional<PairingKey> loaded);
    // A new key, stored; false when none could be made.
    bool makeKey(unsigned &changes);
    void keySaved(bool saved);

    // The steps of a start, each called through the task, so only while it is the one under way.
    void run();
    void adapterTested(bool works);
    void kindDetected(MacKind kind);
    void makeServer(unsigned &changes);
    void serverStarted(RemoteServer *server, Result<quint16> port);
    // Ends the start under way, keeping the server it made, if any.
    void finish();
    void setStatus(Status status, unsigned &changes);
    void setAdapterWorks(std::optional<bool> works, unsigned &changes);
    void setKeychainWarning(std::optional<QString> warning, unsigned &changes);
    void notify(unsigned changes);

    std::unique_ptr<KeyStoring> m_keyStore;
    ReceiverEnvironment m_environment;
    std::chrono::milliseconds m_pollInterval;

    Status m_status = Status::stopped();
    std::optional<PairingKey> m_key;
    // The store's answer is still awaited; a key made meanwhile wins over it.
    bool m_keyLoading = true;
    std::optional<bool> m_adapterWorks;
    std::optional<QString> m_keychainWarning;
    std::unique_ptr<RemoteServer> m_server;
    // The start under way: there exactly while the status is starting.
    std::unique_ptr<StartTask> m_startTask;
};

} // namespace quenlark
