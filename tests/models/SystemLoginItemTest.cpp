/*
 * Checks the login item against real files in a temporary folder: registering writes a desktop
 * entry made from a template, unregistering deletes it, and the enabled state is read back through
 * the same item. The fixture keeps the entry path and the template path inside that folder, so a
 * test sets up a case by placing, replacing or removing files there before it calls the item.
 * Failures are expected as results whose description names the cause. The remaining tests cover
 * how the standard entry path, template path and program path are found, with environment
 * variables set for a limited scope.
 */
#include "Quenlark/SystemLoginItem.h"

#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>

using namespace quenlark;
using quenlark::test::ScopedEnvironment;

namespace {

// A template as the resources folder holds one, with a line of its own and a
// second group whose Exec line is not the program's.
constexpr char templateText[] = "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=Quenlark\n"
                                "Exec=quenlark\n"
                                "X-Template-Line=kept\n"
                                "\n"
                                "[Desktop Action Other]\n"
                                "Exec=other\n";

class SystemLoginItemTest : public ::testing::Test {
protected:
    // Each test starts with a usable template; one that needs another replaces or removes it
    // before registering.
    void SetUp() override { writeTemplate(templateText); }

    // The autostart folder is not made here, so a test that registers without making it also shows
    // that registerItem creates it.
    QString entryPath() const { return dir.filePath(QStringLiteral("autostart/org.quenlark.Quenlark.desktop")); }
    QString templatePath() const { return dir.filePath(QStringLiteral("template.desktop")); }

    // WriteOnly truncates, so a second call replaces the earlier template. The file is closed when
    // the method returns, which puts the text on disk before an item reads it. A failed ASSERT
    // leaves this method but not the calling test.
    void writeTemplate(const QByteArray &text) const
    {
        QFile file(templatePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Each call builds a new item on the same two paths, so what one item registers another can
    // unregister.
    SystemLoginItem item(const QString &program) const { return SystemLoginItem(entryPath(), program, templatePath()); }

    // A missing entry and an empty one both read as empty bytes, so tests check existence or
    // isEnabled separately.
    QByteArray readEntry() const
    {
        QFile file(entryPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // GoogleTest makes a new fixture for each test, so no entry carries over from one to the next;
    // the folder is deleted with the fixture.
    QTemporaryDir dir;
};

TEST_F(SystemLoginItemTest, TheEntryIsCreatedAndRemoved)
{
    // The local variable hides the method of the same name even in its own initializer, hence
    // this->.
    SystemLoginItem item = this->item(QStringLiteral("/usr/local/bin/quenlark"));
    EXPECT_FALSE(item.isEnabled());

    ASSERT_TRUE(item.registerItem().ok());
    EXPECT_TRUE(item.isEnabled());
    // The newline ends the match after the whole value, and Exec=other in the second group must
    // come through unchanged.
    EXPECT_EQ(readEntry().toStdString(), QByteArray(templateText)
                                             .replace("Exec=quenlark\n", "Exec=/usr/local/bin/quenlark\n")
                                             .toStdString())
        << "the template's lines, the program in the main group's Exec line only";
    // QDir::Hidden lists dot files too, so a leftover with a hidden name would also fail the
    // comparison.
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
    // Closing flushes QFile's buffer; the item opens the entry by its path and would otherwise
    // miss the text.
    file.close();

    SystemLoginItem item = this->item(QStringLiteral("/usr/bin/quenlark"));
    // The entry exists here, so a mere existence check would not do: Hidden=true has to count as
    // disabled.
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.registerItem().ok());
    EXPECT_TRUE(item.isEnabled());
    EXPECT_FALSE(readEntry().contains("Hidden"));
}

TEST_F(SystemLoginItemTest, AProgramPathWithSpacesIsQuotedForTheExecLine)
{
    SystemLoginItem item = this->item(QStringLiteral("/opt/My Apps/quenlark"));
    ASSERT_TRUE(item.registerItem().ok());
    // The newlines on both sides pin down the complete line, quotes included.
    EXPECT_TRUE(readEntry().contains("\nExec=\"/opt/My Apps/quenlark\"\n")) << readEntry().toStdString();
}

TEST_F(SystemLoginItemTest, AFolderThatCannotBeMadeFailsReadably)
{
    // A file where the autostart folder should be; root may write anywhere,
    // but not into a file.
    QFile blocker(dir.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    SystemLoginItem item = this->item(QStringLiteral("/usr/bin/quenlark"));
    const Result<void> result = item.registerItem();
    ASSERT_FALSE(result.ok());
    // The description has to name the folder that could not be made.
    EXPECT_TRUE(result.error().description().contains(dir.filePath(QStringLiteral("autostart"))))
        << result.error().description().toStdString();
    EXPECT_FALSE(item.isEnabled());
}

TEST_F(SystemLoginItemTest, ATemplateThatCannotServeFailsReadablyAndWritesNothing)
{
    const struct {
        const char *what;
        std::optional<QByteArray> templateText; // absent: no template file
        QString description;
    } cases[] = {
        {"missing", std::nullopt, QStringLiteral("Could not read the autostart template %1: ")},
        {"without an Exec line", QByteArray("[Desktop Entry]\nType=Application\n[Other]\nExec=quenlark\n"),
         QStringLiteral("The autostart template %1 has no Exec line.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the template from SetUp or from the previous case, so the case without text
        // really runs with no file.
        QFile::remove(templatePath());
        if (c.templateText)
            writeTemplate(*c.templateText);
        SystemLoginItem item = this->item(QStringLiteral("/usr/bin/quenlark"));
        const Result<void> result = item.registerItem();
        ASSERT_FALSE(result.ok());
        // Only the start is compared, because in the missing case a reason follows the colon. In
        // the other case the Exec line under [Other] must not count as the main group's.
        EXPECT_TRUE(result.error().description().startsWith(c.description.arg(templatePath())))
            << result.error().description().toStdString();
        EXPECT_FALSE(QFile::exists(entryPath()));
        EXPECT_FALSE(item.isEnabled());
    }

    // An empty template path is also what standardTemplatePath is expected to return when the
    // resources folder does not exist.
    SystemLoginItem withoutResources(entryPath(), QStringLiteral("/usr/bin/quenlark"), QString());
    const Result<void> result = withoutResources.registerItem();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().description(),
              QStringLiteral("Could not find the resources folder, which holds the autostart template."));
}

TEST_F(SystemLoginItemTest, AnEntryThatCannotBeRemovedFailsReadably)
{
    // A non-empty folder in the entry's place cannot be removed as a file.
    QDir().mkpath(entryPath() + QStringLiteral("/inside"));
    SystemLoginItem item = this->item(QStringLiteral("/usr/bin/quenlark"));
    // Unlike an absent entry, which unregisters successfully, one that is present but cannot be
    // deleted must be an error.
    const Result<void> result = item.unregisterItem();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().description().startsWith(QStringLiteral("Could not remove ")))
        << result.error().description().toStdString();
}

TEST(SystemLoginItemPathTest, TheEntryLivesInTheUsersAutostartFolder)
{
    {
        // The braces end this setting's lifetime before the next block makes its own for the same
        // variable.
        ScopedEnvironment config("XDG_CONFIG_HOME", QStringLiteral("/tmp/quenlark-config"));
        EXPECT_EQ(SystemLoginItem::standardEntryPath(),
                  QStringLiteral("/tmp/quenlark-config/autostart/org.quenlark.Quenlark.desktop"));
    }
    {
        ScopedEnvironment noConfig("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(SystemLoginItem::standardEntryPath(),
                  QDir::homePath() + QStringLiteral("/.config/autostart/org.quenlark.Quenlark.desktop"));
    }
}

// The entry starts the program that runs now, wherever it was installed; one
// run from its build folder is not installed, and an entry for it would start
// nothing once that folder is cleaned or moved.
TEST_F(SystemLoginItemTest, TheEntryStartsTheRunningProgramUnlessItRunsFromABuildFolder)
{
    EXPECT_EQ(SystemLoginItem::runningProgram(), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());

    QTemporaryDir build;
    QDir().mkpath(build.filePath(QStringLiteral("bin")));
    // The temporary QFile closes at once and leaves an empty CMakeCache.txt, which is enough to
    // mark the folder as a build folder.
    QFile(build.filePath(QStringLiteral("CMakeCache.txt"))).open(QIODevice::WriteOnly);
    QTemporaryDir installed;
    struct Case {
        QString program;
        bool writes;
    };
    // The marker lies one level above bin/quenlark in the first case and beside the program in the
    // second, so both places must be searched. The last two have no such file near them and get an
    // entry.
    for (const Case &c : {Case{build.filePath(QStringLiteral("bin/quenlark")), false},
                          Case{build.filePath(QStringLiteral("quenlark")), false},
                          Case{installed.filePath(QStringLiteral("bin/quenlark")), true},
                          Case{QStringLiteral("/opt/quenlark/bin/quenlark"), true}}) {
        SCOPED_TRACE(c.program.toStdString());
        const Result<void> registered = item(c.program).registerItem();
        EXPECT_EQ(registered.ok(), c.writes);
        EXPECT_EQ(QFile::exists(entryPath()), c.writes);
        if (c.writes) {
            EXPECT_TRUE(readEntry().contains("\nExec=" + c.program.toUtf8() + "\n")) << readEntry().toStdString();
            // Removes the entry so that the next case's existence check sees its own registration
            // and not this one.
            ASSERT_TRUE(item(c.program).unregisterItem().ok());
        } else {
            EXPECT_TRUE(registered.error().description().startsWith(QStringLiteral("Quenlark is not installed")))
                << registered.error().description().toStdString();
        }
    }
}

TEST(SystemLoginItemPathTest, TheTemplateLivesInTheResourcesFolder)
{
    QTemporaryDir resources;
    {
        ScopedEnvironment found("QUENLARK_RESOURCES_DIR", resources.path());
        // The folder is empty, so the path is expected even though no template lies there; a
        // missing file shows up later, when registering.
        EXPECT_EQ(SystemLoginItem::standardTemplatePath(),
                  QDir(resources.path()).filePath(QStringLiteral("autostart/org.quenlark.Quenlark.desktop")));
    }
    // This subfolder is never created, so the variable points at nothing.
    ScopedEnvironment missing("QUENLARK_RESOURCES_DIR", resources.filePath(QStringLiteral("missing")));
    EXPECT_EQ(SystemLoginItem::standardTemplatePath(), QString());
}

} // namespace
