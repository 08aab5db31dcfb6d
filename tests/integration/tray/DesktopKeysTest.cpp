#include "KeyStoreChoice.h"
#include "Quenlark/AppIdentifier.h"
#include "Quenlark/ReceiverModel.h"
#include "Quenlark/ui/ModesTab.h"
#include "Quenlark/ui/QuenlarkApp.h"
#include "Quenlark/ui/SettingsWindow.h"
#include "support/SecretServiceSandbox.h"
#include "support/Wait.h"

#include <QFileInfo>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quenlark;
using namespace quenlark::test;

namespace {

std::optional<PairingKey> receiverKeyOf(const QuenlarkApp &app)
{
    EXPECT_TRUE(waitUntil([&] { return app.receiver().key().has_value(); }));
    return app.receiver().key();
}

} // namespace

// One sandbox for the binary: Qt keeps the session bus it first connected
// to for the process's life. The keyring answers until a test suspends it,
// so the test that needs it comes first.
class DesktopKeys : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QString why;
        secrets = SecretServiceSandbox::start(&why).release();
        ASSERT_TRUE(secrets) << why.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete secrets;
        secrets = nullptr;
    }

    static inline SecretServiceSandbox *secrets = nullptr;
};

// With a keyring that answers, the keys stay there and the tab says nothing of a file.
TEST_F(DesktopKeys, AKeyringThatAnswersKeepsTheKeys)
{
    QuenlarkApp app;
    EXPECT_FALSE(app.keyFile().has_value());
    ASSERT_TRUE(receiverKeyOf(app));
    EXPECT_TRUE(app.settings().modesTab()->findChild<QLabel *>(QStringLiteral("keyFileNote"))->isHidden());
    EXPECT_TRUE(waitUntil([&] { return secrets->itemCount(appIdentifier, ReceiverModel::keyAccount) == 1; }));
}

// A keyring that owns its name on the bus but never answers (its activation
// hangs, or it is stuck) must not leave the receiver on "Starting…" or make
// a new key at every start: the application keeps its keys in the file, as
// the headless receiver does, and says so once in the Modes tab.
TEST_F(DesktopKeys, AKeyringThatDoesNotAnswerCountsAsAbsentAndTheKeyIsKeptInTheFile)
{
    ASSERT_TRUE(secrets->suspendKeyring());
    // The signal is taken asynchronously; a keyring caught mid-answer still answers once.
    ASSERT_TRUE(waitUntil([] { return !KeyStoreChoice::secretServiceReachable(); }, std::chrono::seconds(30)));

    std::optional<PairingKey> first;
    {
        QuenlarkApp app;
        ASSERT_TRUE(app.keyFile().has_value());
        first = receiverKeyOf(app);
        ASSERT_TRUE(first);
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(*app.keyFile()); }));
        EXPECT_EQ(QFileInfo(*app.keyFile()).permissions() & 0x0077, 0) << "readable by this user alone";
        EXPECT_FALSE(app.receiver().keychainWarning());
        QLabel *note = app.settings().modesTab()->findChild<QLabel *>(QStringLiteral("keyFileNote"));
        EXPECT_FALSE(note->isHidden());
        EXPECT_TRUE(note->text().contains(*app.keyFile())) << note->text().toStdString();
        const QList<QLabel *> labels = app.settings().modesTab()->findChildren<QLabel *>();
        EXPECT_EQ(std::count_if(labels.begin(), labels.end(),
                                [&](QLabel *label) { return label->text().contains(*app.keyFile()); }),
                  1)
            << "said once, not per role";
    }
    QuenlarkApp again;
    EXPECT_EQ(receiverKeyOf(again), first) << "the next start keeps the key controllers hold";
}
