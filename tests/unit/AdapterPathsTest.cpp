/*
 * Checks where the adapter's files are looked for, when they count as present, how the adapter
 * tests itself and which folder holds the resources. The location tests build real folders in
 * temporary directories, the self-test runs a fake adapter with chosen exit statuses, and the last
 * test changes an environment variable and puts it back.
 */
#include "desktop/ResourcePaths.h"
#include "receiver/AdapterPaths.h"

#include "support/Wait.h"
#include "unit/FakeAdapter.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quenlark;
using namespace quenlark::test;
using quenlark::fakes::FakeAdapter;

namespace {

// The order matters: the flags in `present` below are matched to these names by index.
const char *const fileNames[] = {"mediaremote-adapter.pl", "MediaRemoteAdapter.framework",
                                 "MediaRemoteAdapterTestClient"};

// The test does not create the folder; the paths follow from its name.
TEST(AdapterPaths, areTheThreeFilesOfAFolder)
{
    const AdapterPaths paths(QStringLiteral("/res/adapter"));
    EXPECT_EQ(paths.script, "/res/adapter/mediaremote-adapter.pl");
    EXPECT_EQ(paths.framework, "/res/adapter/MediaRemoteAdapter.framework");
    EXPECT_EQ(paths.testClient, "/res/adapter/MediaRemoteAdapterTestClient");
}

// Two files out of three are as good as none, so a partly filled folder is not located.
TEST(AdapterPaths, locatedOnlyWhenAllThreeExist)
{
    // Which of the three files lie in the adapter folder, in the order above.
    const struct {
        bool present[3];
        bool located;
    } cases[] = {
        {{true, true, true}, true},
        {{false, true, true}, false},
        {{true, false, true}, false},
        {{true, true, false}, false},
        {{false, false, false}, false},
    };
    for (const auto &c : cases) {
        // A new folder for each case, so files of an earlier case cannot complete a later one.
        QTemporaryDir resources;
        // located() is given the resources folder and looks in its "adapter" subfolder.
        const QString folder = resources.filePath(QStringLiteral("adapter"));
        QDir().mkdir(folder);
        for (int i = 0; i < 3; ++i) {
            // The content is arbitrary, as only the presence of the file counts here.
            if (c.present[i])
                FakeAdapter::writeFile(folder + u'/' + QLatin1String(fileNames[i]), "x");
        }
        const auto located = AdapterPaths::located(resources.path());
        EXPECT_EQ(located.has_value(), c.located) << c.present[0] << c.present[1] << c.present[2];
        if (located) {
            EXPECT_EQ(*located, AdapterPaths(folder));
        }
    }
    // No resources folder at all, and below one without an "adapter" subfolder, both give nothing.
    EXPECT_EQ(AdapterPaths::located(std::nullopt), std::nullopt);
    QTemporaryDir empty;
    EXPECT_EQ(AdapterPaths::located(empty.path()), std::nullopt);
}

// A failed self-test is an answer and not an error: status 0 gives true, 1 and 3 give false, and
// the result is ok in all three.
TEST(AdapterPaths, selfTestRunsTheTestClientAndReportsItsStatus)
{
    FakeAdapter adapter;
    AdapterPaths paths(adapter.folder());
    FakeAdapter::writeFile(paths.testClient, "x");
    for (const auto &[status, passed] : {std::pair{0, true}, std::pair{1, false}, std::pair{3, false}}) {
        adapter.answer("whatever it prints", status);
        QObject context;
        const auto result = awaitResult<bool>([&](Completion<bool> done) { paths.selfTest(&context, done); });
        ASSERT_TRUE(result.has_value());
        ASSERT_TRUE(result->ok());
        EXPECT_EQ(result->value(), passed) << status;
        // The test client's path goes before the word "test", after the script and the framework
        // that start the command line.
        EXPECT_EQ(adapter.lastArguments(), (QStringList{paths.script, paths.framework, paths.testClient, "test"}));
    }

    // Files that do not exist also lead to an answer of false, and the completion still arrives.
    AdapterPaths missing(adapter.folder() + QStringLiteral("/nowhere"));
    QObject context;
    const auto result = awaitResult<bool>([&](Completion<bool> done) { missing.selfTest(&context, done); });
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->value());
}

TEST(ResourcePaths, followsTheEnvironmentWhenSet)
{
    QTemporaryDir folder;
    // A null value means the variable was unset, which differs from set but empty; the restoring
    // code below relies on this.
    const QByteArray saved = qgetenv("QUENLARK_RESOURCES_DIR");
    // The added "/./" shows that the folder is returned in canonical form and not as written.
    qputenv("QUENLARK_RESOURCES_DIR", folder.path().toUtf8() + "/./");
    EXPECT_EQ(ResourcePaths::resourcesFolder(), std::optional(QDir(folder.path()).canonicalPath()));
    qputenv("QUENLARK_RESOURCES_DIR", folder.filePath(QStringLiteral("missing")).toUtf8());
    // A variable naming a missing folder gives nothing. The checks are EXPECT, so a failure still
    // reaches the restoring code.
    EXPECT_EQ(ResourcePaths::resourcesFolder(), std::nullopt);
    if (saved.isNull())
        qunsetenv("QUENLARK_RESOURCES_DIR");
    else
        qputenv("QUENLARK_RESOURCES_DIR", saved);
}

} // namespace
