#include "FileKeyStore.h"
#include "KeyStoreChoice.h"
#include "Quenlark/AppIdentifier.h"
#include "Quenlark/ReceiverModel.h"
#include "Quenlark/ui/ModesTab.h"
#include "Quenlark/ui/PopoverView.h"
#include "Quenlark/ui/QuenlarkApp.h"
#include "Quenlark/ui/SettingsWindow.h"
#include "support/SecretServiceSandbox.h"
#include "support/TopLevel.h"
#include "support/Wait.h"
#include "ui/Reach.h"

#include <QFileInfo>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// The receiver's pairing key as the popover shows it, once it has one.
std::optional<QString> shownReceiverKey()
{
    auto *popover = topLevel<PopoverView>();
    const QLabel *key = popover ? spoken<QLabel>(popover, QStringLiteral("Pairing key")) : nullptr;
    if (!key || !waitUntil([&] { return key->text() != QStringLiteral("…"); }))
        return std::nullopt;
    return key->text();
}

ModesTab *modesTab()
{
    auto *settings = topLevel<SettingsWindow>();
    return settings ? settings->findChild<ModesTab *>() : nullptr;
}

} // namespace

// One sandbox for the binary: Qt keeps the session bus it first connected
// to for the process's life. The keyring answers until a test suspends it,
// so the test that needs it comes first. The sandbox's home folder holds the
// key file.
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
    ASSERT_TRUE(shownReceiverKey());
    ASSERT_NE(modesTab(), nullptr);
    EXPECT_TRUE(modesTab()->findChild<QLabel *>(QStringLiteral("keyFileNote"))->isHidden());
    EXPECT_TRUE(waitUntil([&] { return secrets->itemCount(appIdentifier, ReceiverModel::keyAccount) == 1; }));
    EXPECT_FALSE(QFileInfo::exists(FileKeyStore::standardPath())) << "and no key file";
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

    const QString keyFile = FileKeyStore::standardPath();
    std::optional<QString> first;
    {
        QuenlarkApp app;
        first = shownReceiverKey();
        ASSERT_TRUE(first);
        // Written when the key was made: the store took it.
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(keyFile).size() > 0; }));
        EXPECT_EQ(QFileInfo(keyFile).permissions() & 0x0077, 0) << "readable by this user alone";
        ASSERT_NE(modesTab(), nullptr);
        QLabel *note = modesTab()->findChild<QLabel *>(QStringLiteral("keyFileNote"));
        EXPECT_FALSE(note->isHidden());
        EXPECT_TRUE(note->text().contains(keyFile)) << note->text().toStdString();
        const QList<QLabel *> labels = modesTab()->findChildren<QLabel *>();
        EXPECT_EQ(std::count_if(labels.begin(), labels.end(),
                                [&](QLabel *label) { return label->text().contains(keyFile); }),
                  1)
            << "said once, not per role";
    }
    QuenlarkApp again;
    EXPECT_EQ(shownReceiverKey(), first) << "the next start keeps the key controllers hold";
}
