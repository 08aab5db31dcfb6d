/*
 * Exercises the settings store on real files in a temporary directory. What one UserDefaults
 * object writes is checked through a second object, through the raw bytes on disk or after a
 * separate writer process has run, so the results depend on the file and not on one object's
 * memory. The cases cover typed reads, damaged content that ends up in a .bad file next to the
 * settings, several processes writing at once, and a target that cannot be replaced.
 */
#include "Quenlark/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <vector>

using namespace quenlark;

namespace {

// gtest builds a new fixture for each test, so each starts without a settings file, and the
// directory goes away with the fixture.
class UserDefaultsTest : public ::testing::Test {
protected:
    // The quenlark folder does not exist at first. Tests that begin with a set call therefore rely
    // on the store to create it.
    QString path() const { return dir.filePath(QStringLiteral("quenlark/settings.json")); }

    // Puts raw bytes in place without going through the store. The ASSERT macros need a void
    // function and leave only this one: after a failure here the calling test still runs on.
    void writeFile(const QString &file, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }

    // A file that cannot be opened gives the same empty array as an empty file, so a match with
    // non-empty bytes also proves that the file exists.
    QByteArray readFile(const QString &file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // Runs the writer helper in a process of its own.
    std::unique_ptr<QProcess> startWriter(const QString &prefix, int count)
    {
        auto writer = std::make_unique<QProcess>();
        writer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Returns without waiting, so several writers can overlap. The caller must wait for the
        // process before reading its exit code, and destroying the QProcess earlier would kill the
        // child.
        writer->start(QStringLiteral(QUENLARK_SETTINGS_WRITER), {path(), prefix, QString::number(count)});
        return writer;
    }

    QTemporaryDir dir;
};

TEST_F(UserDefaultsTest, TypesAreKeptAndAWrongTypeReadsAsMissing)
{
    UserDefaults defaults(path());
    ASSERT_TRUE(defaults.setBoolean(QStringLiteral("flag"), false).ok());
    ASSERT_TRUE(defaults.setInteger(QStringLiteral("number"), 600).ok());
    ASSERT_TRUE(defaults.setString(QStringLiteral("text"), QStringLiteral("Den")).ok());
    ASSERT_TRUE(defaults.setStringList(QStringLiteral("list"), {QStringLiteral("mpv"), QStringLiteral("vlc")}).ok());
    // One element is no string, so reading this as a string list must refuse the whole list rather
    // than drop the 3.
    ASSERT_TRUE(defaults.setValue(QStringLiteral("mixed"), QJsonArray{QStringLiteral("mpv"), 3}).ok());

    // Read back by another object, from the file alone.
    const UserDefaults reader(path());
    EXPECT_EQ(reader.boolean(QStringLiteral("flag")), false);
    EXPECT_EQ(reader.integer(QStringLiteral("number")), 600);
    EXPECT_EQ(reader.string(QStringLiteral("text")), QStringLiteral("Den"));
    EXPECT_EQ(reader.stringList(QStringLiteral("list")), (QStringList{QStringLiteral("mpv"), QStringLiteral("vlc")}));

    // No conversion takes place: false is not read as 0, and 600 is neither true nor "600".
    EXPECT_EQ(reader.integer(QStringLiteral("flag")), std::nullopt);
    EXPECT_EQ(reader.boolean(QStringLiteral("number")), std::nullopt);
    EXPECT_EQ(reader.string(QStringLiteral("number")), std::nullopt);
    EXPECT_EQ(reader.stringList(QStringLiteral("text")), std::nullopt);
    EXPECT_EQ(reader.stringList(QStringLiteral("mixed")), std::nullopt);
    EXPECT_EQ(reader.string(QStringLiteral("missing")), std::nullopt);

    // The reader has already read the file once, so it has to notice a removal made through the
    // other object.
    ASSERT_TRUE(defaults.remove(QStringLiteral("text")).ok());
    EXPECT_EQ(reader.string(QStringLiteral("text")), std::nullopt);
}

TEST_F(UserDefaultsTest, ADamagedFileReadsEmptyAndIsKeptAsideUntouched)
{
    // Cut off before the closing brace. The autoConnect pair is complete in the text, yet it must
    // not be salvaged.
    const QByteArray damaged = "{\"autoConnect\": false, \"skipShortSeconds\": 3";
    writeFile(path(), damaged);

    UserDefaults defaults(path());
    EXPECT_EQ(defaults.boolean(QStringLiteral("autoConnect")), std::nullopt);
    EXPECT_EQ(readFile(path() + QStringLiteral(".bad")), damaged);
    // Reading wrote no defaults in its place.
    EXPECT_FALSE(QFile::exists(path()));

    ASSERT_TRUE(defaults.setBoolean(QStringLiteral("autoConnect"), true).ok());
    EXPECT_EQ(UserDefaults(path()).boolean(QStringLiteral("autoConnect")), true);
    EXPECT_EQ(readFile(path() + QStringLiteral(".bad")), damaged);
}

TEST_F(UserDefaultsTest, ASecondDamagedFileKeepsTheFirstCopyToo)
{
    writeFile(path(), "{\"first\": ");
    EXPECT_EQ(UserDefaults(path()).value(QStringLiteral("first")), QJsonValue(QJsonValue::Undefined));
    writeFile(path(), "{\"second\": ");
    EXPECT_EQ(UserDefaults(path()).value(QStringLiteral("second")), QJsonValue(QJsonValue::Undefined));

    // The newest damaged content has the plain .bad name, and the earlier copy has moved to a name
    // with a further suffix. The pattern's second dot keeps .bad itself out of the list.
    EXPECT_EQ(readFile(path() + QStringLiteral(".bad")), "{\"second\": ");
    const QStringList older = QDir(QFileInfo(path()).absolutePath())
                                  .entryList({QFileInfo(path()).fileName() + QStringLiteral(".bad.*")});
    ASSERT_EQ(older.size(), 1);
    EXPECT_EQ(readFile(QFileInfo(path()).absolutePath() + u'/' + older.first()), "{\"first\": ");
}

TEST_F(UserDefaultsTest, AFileThatIsNoObjectCountsAsDamaged)
{
    // The first two are valid JSON with an array and a string at the top level; the third starts
    // with bytes that are not UTF-8.
    for (const QByteArray &content : {QByteArray("[1, 2]"), QByteArray("\"text\""), QByteArray("\xff\xfe{}")}) {
        writeFile(path(), content);
        UserDefaults defaults(path());
        EXPECT_EQ(defaults.value(QStringLiteral("a")), QJsonValue(QJsonValue::Undefined));
        EXPECT_EQ(readFile(path() + QStringLiteral(".bad")), content);
    }
}

TEST_F(UserDefaultsTest, AValueAnotherProcessWroteIsSeenOnTheNextRead)
{
    UserDefaults defaults(path());
    ASSERT_TRUE(defaults.setInteger(QStringLiteral("other0"), 41).ok());
    // Reading 41 first gives the object a chance to remember it, so a stale copy would show once
    // the writer has set other0 to 0.
    ASSERT_EQ(defaults.integer(QStringLiteral("other0")), 41);

    auto writer = startWriter(QStringLiteral("other"), 2);
    ASSERT_TRUE(writer->waitForFinished(30'000));
    ASSERT_EQ(writer->exitCode(), 0);

    EXPECT_EQ(defaults.integer(QStringLiteral("other0")), 0);
    EXPECT_EQ(defaults.integer(QStringLiteral("other1")), 1);
}

TEST_F(UserDefaultsTest, ProcessesWritingAtOnceLoseNothing)
{
    // Three writers and this process store 150 keys each, 600 in all. The prefixes differ, so no
    // key is written twice and a missing one means that one write wiped out another.
    constexpr int writers = 3;
    constexpr int keysEach = 150;
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int w = 0; w < writers; ++w)
        processes.push_back(startWriter(QStringLiteral("writer%1-").arg(w), keysEach));
    // This process writes at the same time too.
    UserDefaults defaults(path());
    for (int i = 0; i < keysEach; ++i)
        ASSERT_TRUE(defaults.setInteger(QStringLiteral("here-%1").arg(i), i).ok());
    for (auto &process : processes) {
        ASSERT_TRUE(process->waitForFinished(60'000));
        // The exit code means something only after a normal exit, so a crash is ruled out first.
        ASSERT_EQ(process->exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(process->exitCode(), 0);
    }

    const UserDefaults reader(path());
    int missing = 0;
    for (int i = 0; i < keysEach; ++i) {
        // An absent key gives an empty optional, which differs from every i, 0 included.
        missing += reader.integer(QStringLiteral("here-%1").arg(i)) == i ? 0 : 1;
        for (int w = 0; w < writers; ++w)
            missing += reader.integer(QStringLiteral("writer%1-%2").arg(w).arg(i)) == i ? 0 : 1;
    }
    EXPECT_EQ(missing, 0);
    EXPECT_FALSE(QFile::exists(path() + QStringLiteral(".bad"))) << "a reader saw a half-written file";
}

TEST_F(UserDefaultsTest, AFileThatCannotBeWrittenFailsReadablyAndChangesNothing)
{
    UserDefaults defaults(path());
    ASSERT_TRUE(defaults.setInteger(QStringLiteral("kept"), 1).ok());
    // A folder where the file should be: nothing can replace it.
    UserDefaults blocked(dir.filePath(QStringLiteral("quenlark")));
    // The write above created this folder as the parent of settings.json, so it has to come first.
    const Result<void> result = blocked.setInteger(QStringLiteral("kept"), 2);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().description().contains(dir.filePath(QStringLiteral("quenlark"))))
        << result.error().description().toStdString();
    EXPECT_EQ(defaults.integer(QStringLiteral("kept")), 1);
}

} // namespace
