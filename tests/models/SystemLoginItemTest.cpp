#include "Quenlark/SystemLoginItem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace quenlark;

namespace {

class SystemLoginItemTest : public ::testing::Test {
protected:
    QString entryPath() const { return dir.filePath(QStringLiteral("autostart/org.quenlark.Quenlark.desktop")); }

    QByteArray readEntry() const
    {
        QFile file(entryPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

TEST_F(SystemLoginItemTest, TheEntryIsCreatedAndRemoved)
{
    SystemLoginItem item(entryPath(), QStringLiteral("/usr/local/bin/quenlark"));
    EXPECT_FALSE(item.isEnabled());

    ASSERT_TRUE(item.registerItem().ok());
    EXPECT_TRUE(item.isEnabled());
    const QByteArray entry = readEntry();
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(entry.contains("\nType=Application\n"));
    EXPECT_TRUE(entry.contains("\nExec=/usr/local/bin/quenlark\n"));
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("autostart"))).entryList(QDir::Files | QDir::Hidden)
                    == QStringList{QStringLiteral("org.quenlark.Quenlark.desktop")})
        << "no temporary file left behind";

    ASSERT_TRUE(item.registerItem().ok()) << "registering twice is fine";
    ASSERT_TRUE(item.unregisterItem().ok());
    EXPECT_FALSE(item.isEnabled());
    EXPECT_FALSE(QFile::exists(entryPath()));
    EXPECT_TRUE(item.unregisterItem().ok()) << "removing what is not there is fine";
}

TEST_F(SystemLoginItemTest, AnEntrySwitchedOffByTheDesktopIsDisabledUntilRegisteredAgain)
{
    QDir().mkpath(dir.filePath(QStringLiteral("autostart")));
    QFile file(entryPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nExec=quenlark\nHidden=true\n");
    file.close();

    SystemLoginItem item(entryPath(), QStringLiteral("/usr/bin/quenlark"));
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.registerItem().ok());
    EXPECT_TRUE(item.isEnabled());
    EXPECT_FALSE(readEntry().contains("Hidden"));
}

TEST_F(SystemLoginItemTest, AProgramPathWithSpacesIsQuotedForTheExecLine)
{
    SystemLoginItem item(entryPath(), QStringLiteral("/opt/My Apps/quenlark"));
    ASSERT_TRUE(item.registerItem().ok());
    EXPECT_TRUE(readEntry().contains("\nExec=\"/opt/My Apps/quenlark\"\n")) << readEntry().toStdString();
}

TEST_F(SystemLoginItemTest, AFolderThatCannotBeMadeFailsReadably)
{
    // A file where the autostart folder should be; root may write anywhere,
    // but not into a file.
    QFile blocker(dir.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    SystemLoginItem item(entryPath(), QStringLiteral("/usr/bin/quenlark"));
    const Result<void> result = item.registerItem();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().description().contains(dir.filePath(QStringLiteral("autostart"))))
        << result.error().description().toStdString();
    EXPECT_FALSE(item.isEnabled());
}

TEST_F(SystemLoginItemTest, AnEntryThatCannotBeRemovedFailsReadably)
{
    // A non-empty folder in the entry's place cannot be removed as a file.
    QDir().mkpath(entryPath() + QStringLiteral("/inside"));
    SystemLoginItem item(entryPath(), QStringLiteral("/usr/bin/quenlark"));
    const Result<void> result = item.unregisterItem();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().description().startsWith(QStringLiteral("Could not remove ")))
        << result.error().description().toStdString();
}

TEST(SystemLoginItemPathTest, TheEntryLivesInTheUsersAutostartFolder)
{
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/quenlark-config");
    EXPECT_EQ(SystemLoginItem::standardEntryPath(),
              QStringLiteral("/tmp/quenlark-config/autostart/org.quenlark.Quenlark.desktop"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SystemLoginItem::standardEntryPath(),
              QDir::homePath() + QStringLiteral("/.config/autostart/org.quenlark.Quenlark.desktop"));
    if (wasSet)
        qputenv("XDG_CONFIG_HOME", saved);
    EXPECT_TRUE(SystemLoginItem::installedProgram().endsWith(QStringLiteral("/bin/quenlark")));
}

} // namespace
