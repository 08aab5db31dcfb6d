#pragma once

#include "support/ScopedEnvironment.h"
#include "support/StartFailure.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace quenlark::test {

// A session D-Bus of the test's own with gnome-keyring-daemon's Secret
// Service on it, its login keyring unlocked with an empty password, under a
// private HOME and XDG_RUNTIME_DIR. While it lives, this process's
// environment points at that bus. The bus activates nothing, so a stopped
// service stays absent and no unlock prompt can appear.
class SecretServiceSandbox {
public:
    static std::unique_ptr<SecretServiceSandbox> start(QString *why);
    ~SecretServiceSandbox();
    SecretServiceSandbox(const SecretServiceSandbox &) = delete;
    SecretServiceSandbox &operator=(const SecretServiceSandbox &) = delete;

    // Locks the login keyring; only the user could unlock it again.
    bool lockKeyring();
    // Ends the Secret Service; the bus stays, so the service is then absent.
    void stopKeyring();
    // Stops the Secret Service's process (SIGSTOP): its name stays on the
    // bus, and nothing it is asked gets an answer.
    bool suspendKeyring();

    // How many items the store holds for (service, account), as secret-tool
    // sees them; -1 when it could not ask.
    int itemCount(const QString &service, const QString &account);
    // Adds an item the way QtKeychain would find it: its secret `text` of
    // `type` "plaintext" or "base64" (QtKeychain's binary form).
    bool plantItem(const QString &service, const QString &account, const QString &type, const QByteArray &text);

private:
    SecretServiceSandbox();
    bool startBus();
    bool startKeyring();
    bool run(const QString &program, const QStringList &arguments, const QByteArray &input, QByteArray *output = nullptr);
    void setEnvironment(const char *name, const QString &value);

    QTemporaryDir m_root;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_failure;
    std::vector<std::unique_ptr<ScopedEnvironment>> m_environment;
};

} // namespace quenlark::test
