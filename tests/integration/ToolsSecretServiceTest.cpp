/*
 * Checks where quenlarkctl and quenlark-receiver keep their keys, first with a Secret Service
 * running and then after its keyring has stopped. Both run as separate processes, and the test
 * looks into the service itself through KeychainKeyStore to see what they stored. The steps build
 * on each other: the key file must be absent while the service runs, appear once it is gone, and
 * then hold the key that later calls show or replace.
 */
#include "KeyStoreChoice.h"
#include "Quenlark/KeychainKeyStore.h"
#include "Quenlark/ReceiverModel.h"
#include "support/ScopedEnvironment.h"
#include "support/SecretServiceSandbox.h"
#include "protocol/PairingKey.h"
#include "support/Wait.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace quenlark;
using quenlark::test::ScopedEnvironment;
using quenlark::test::waitUntil;

namespace {

const QString binDir = QStringLiteral(QUENLARK_BIN_DIR);

struct ProgramRun {
    int status = -1;
    QString out;
    QString err;
};

// Sets no environment for the process, so it inherits this one's, including the changes the test
// makes to it.
ProgramRun run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(binDir + "/" + program, arguments);
    process.waitForFinished(30'000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(process.readAllStandardError()).trimmed()};
}

// Makes the asynchronous load wait for its answer. The outer optional tells whether the callback
// has run, the inner one whether there was a key, so a load that finds nothing ends the wait too.
// A timeout also returns nullopt, but fails the EXPECT as well.
std::optional<PairingKey> keychainKey(const QString &account)
{
    QObject context;
    std::optional<std::optional<PairingKey>> answer;
    KeychainKeyStore().load(account, &context, [&](std::optional<PairingKey> key) { answer = key; });
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
    return answer.value_or(std::nullopt);
}

} // namespace

// With a Secret Service on the session bus both programs keep their keys
// where the desktop application does, under the same service and accounts;
// without one they fall back to the key file.
TEST(ToolsSecretService, KeysGoWhereTheDesktopApplicationKeepsThem)
{
    // Both variables are changed before the sandbox starts and stay so until the test ends.
    ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
    ScopedEnvironment noWayland("WAYLAND_DISPLAY", std::nullopt);
    QString why;
    const auto sandbox = test::SecretServiceSandbox::start(&why);
    ASSERT_TRUE(sandbox) << why.toStdString();
    ASSERT_TRUE(KeyStoreChoice::secretServiceReachable());

    // A port nobody listens on: the receiver is unreachable, so the key is kept unchecked.
    QTcpServer closed;
    // Without a port given, the system picks a free one; closing the server afterwards leaves that
    // port with no listener.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString port = QString::number(closed.serverPort());
    closed.close();
    const QString key = PairingKey::generate()->displayString();
    const ProgramRun paired = run("quenlarkctl", {"--host", "127.0.0.1", "--port", port, "pair", "Living Room", key});
    ASSERT_EQ(paired.status, 0) << paired.err.toStdString();
    EXPECT_TRUE(paired.out.contains("could not be checked")) << paired.out.toStdString();
    // The controller files the key under the receiver's name as given to pair.
    EXPECT_EQ(keychainKey("Living Room"), PairingKey::fromDisplayString(key));

    const ProgramRun shown = run("quenlark-receiver", {"--show-key"});
    ASSERT_EQ(shown.status, 0) << shown.err.toStdString();
    EXPECT_EQ(keychainKey(ReceiverModel::keyAccount), PairingKey::fromDisplayString(shown.out));
    EXPECT_FALSE(shown.err.contains("No Secret Service")) << shown.err.toStdString();
    // Has to come before stopKeyring, since the fallback below creates this very file.
    EXPECT_FALSE(QFile::exists(qEnvironmentVariable("HOME") + "/.local/state/quenlark/keys.json"));

    sandbox->stopKeyring();
    EXPECT_FALSE(KeyStoreChoice::secretServiceReachable());
    // --show-key creates and keeps a key when it finds none, so this call writes the file.
    const ProgramRun fallback = run("quenlark-receiver", {"--show-key"});
    ASSERT_EQ(fallback.status, 0) << fallback.err.toStdString();
    EXPECT_TRUE(fallback.err.contains("No Secret Service is running")) << fallback.err.toStdString();
    EXPECT_TRUE(QFile::exists(qEnvironmentVariable("HOME") + "/.local/state/quenlark/keys.json"));
    EXPECT_EQ(run("quenlark-receiver", {"--show-key"}).out, fallback.out) << "the kept key is shown again";

    const ProgramRun replaced = run("quenlark-receiver", {"--new-key"});
    ASSERT_EQ(replaced.status, 0) << replaced.err.toStdString();
    // Shows that the output is a key before comparing it; an error text would differ from the old
    // key too.
    ASSERT_TRUE(PairingKey::fromDisplayString(replaced.out));
    EXPECT_NE(replaced.out, fallback.out);
    EXPECT_TRUE(replaced.err.contains("controllers paired before must pair again")) << replaced.err.toStdString();
    EXPECT_EQ(run("quenlark-receiver", {"--show-key"}).out, replaced.out);
}
