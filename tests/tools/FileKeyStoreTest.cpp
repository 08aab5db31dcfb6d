/*
 * Exercises a key store that keeps its keys in one JSON file, using real files in a temporary
 * folder. The fixture turns the store's callbacks into blocking calls by running the event loop,
 * so each test reads as a plain sequence. Several stores opened on one path show that what one
 * writes another reads back, also after damage and when threads write at the same time.
 */
#include "FileKeyStore.h"

#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>
#include <vector>

using namespace quenlark;
using quenlark::test::awaitResult;

namespace {

// A key made of one repeated byte, so different letters give different keys. The dereference
// relies on the array having exactly byteCount bytes.
PairingKey keyOf(char fill)
{
    return *PairingKey::fromData(QByteArray(PairingKey::byteCount, fill));
}

class FileKeyStoreTest : public ::testing::Test {
protected:
    std::optional<PairingKey> load(FileKeyStore &store, const QString &account)
    {
        // The outer optional tells whether the callback has run, the inner one whether there was a
        // key. With a single level, an account without a key would look like an answer still to
        // come, and the wait would run to its limit.
        std::optional<std::optional<PairingKey>> answer;
        store.load(account, &context, [&](std::optional<PairingKey> key) { answer = key; });
        EXPECT_TRUE(quenlark::test::waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(std::nullopt);
    }

    Result<void> save(FileKeyStore &store, const PairingKey &key, const QString &account)
    {
        auto result = awaitResult<void>([&](Completion<void> done) { store.save(key, account, &context, done); });
        // No result means the time limit passed; as an Error it fails the caller's ok() check like
        // a failed write.
        return result ? *result : Result<void>(Error(Failure{"no answer"}));
    }

    QTemporaryDir dir;
    // Must stay below `dir`, since members are initialised in the order they are declared. The two
    // folders do not exist yet, so the first save has to make them.
    QString path = dir.filePath("state/quenlark/keys.json");
    QObject context;
};

mode_t modeOf(const QString &path)
{
    // Zeroed first, so that if stat() fails the mode reads 0, which matches none of the expected
    // ones.
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

} // namespace

TEST_F(FileKeyStoreTest, KeepsEachAccountInAFileOnlyItsUserReads)
{
    FileKeyStore store(path);
    EXPECT_FALSE(load(store, "receiver"));
    ::umask(0);
    // With the umask at 0 nothing is taken away from the mode a file or folder is created with, so
    // the 0600 and 0700 below must be the store's own doing. The umask belongs to the whole
    // process, so it is set to 022 straight after.
    ASSERT_TRUE(save(store, keyOf('a'), "receiver").ok());
    ::umask(022);
    ASSERT_TRUE(save(store, keyOf('b'), "Living Room").ok());
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(path).path()), 0700u);

    FileKeyStore other(path);
    EXPECT_EQ(load(other, "receiver"), keyOf('a'));
    EXPECT_EQ(load(other, "Living Room"), keyOf('b'));
    ASSERT_TRUE(save(other, keyOf('c'), "receiver").ok());
    other.remove("Living Room");
    other.remove("never there");
    // This store had loaded before the other one wrote, so it must look at the file again rather
    // than answer from what it saw then.
    EXPECT_EQ(load(store, "receiver"), keyOf('c'));
    EXPECT_FALSE(load(store, "Living Room"));
}

// Keys of the wrong form are not keys, but the file is whole.
TEST_F(FileKeyStoreTest, AnEntryOfTheWrongFormIsNoKey)
{
    QStringList warnings;
    FileKeyStore store(path, [&](const QString &text) { warnings << text; });
    ASSERT_TRUE(save(store, keyOf('a'), "receiver").ok());
    // Each entry is valid JSON with a bad value: "zz" is not hex, "6161" decodes to just two
    // bytes, and 7 is not a string.
    for (const QByteArray &entry : {QByteArray("{\"receiver\": \"zz\"}"), QByteArray("{\"receiver\": \"6161\"}"),
                                    QByteArray("{\"receiver\": 7}")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(entry);
        // QFile buffers its writes, so without closing first the store could find the file still
        // empty.
        file.close();
        EXPECT_FALSE(load(store, "receiver")) << entry.constData();
        EXPECT_FALSE(store.damaged()) << entry.constData();
    }
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_FALSE(QFile::exists(path + ".bad"));
}

// A file cut short keeps the keys still whole in it: they are read, a write
// keeps them, and a copy of the damaged file is made and told of once.
TEST_F(FileKeyStoreTest, ADamagedFileGivesWhatCanBeReadAndIsCopiedAsideOnce)
{
    const auto hex = [](char fill) { return keyOf(fill).data().toHex(); };
    // The first case breaks off inside its third name; the second has stray bytes after an entry
    // whose name holds escaped quotes. The last two hold no key at all, and an empty file counts
    // as damaged too.
    const std::pair<QByteArray, QStringList> cases[] = {
        {"{\n    \"Den\": \"" + hex('b') + "\",\n    \"receiver\": \"" + hex('a') + "\",\n    \"Att",
         {"Den", "receiver"}},
        {"{\"Stair \\\"Case\\\"\": \"" + hex('c') + "\", \x01\x02", {"Stair \"Case\""}},
        {"{not json", {}},
        {QByteArray(), {}},
    };
    for (const auto &[damaged, readable] : cases) {
        // Takes away the copy the case before left, so the one compared below is this case's own.
        QFile::remove(path + ".bad");
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
        file.close();

        QStringList warnings;
        FileKeyStore store(path, [&](const QString &text) { warnings << text; });
        for (const QString &account : readable)
            EXPECT_TRUE(load(store, account)) << damaged.constData() << ": " << account.toStdString();
        EXPECT_FALSE(load(store, "Attic")) << damaged.constData();
        EXPECT_TRUE(store.damaged());
        ASSERT_TRUE(save(store, keyOf('d'), "Living Room").ok());
        ASSERT_EQ(warnings.size(), 1) << damaged.constData();
        EXPECT_TRUE(warnings.first().contains("damaged")) << warnings.first().toStdString();
        EXPECT_TRUE(warnings.first().contains(path + ".bad")) << warnings.first().toStdString();
        QFile aside(path + ".bad");
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), damaged);
        EXPECT_EQ(modeOf(path + ".bad"), 0600u);

        // The save above wrote the rescued keys back along with the new one, so a new store finds
        // a whole file and has nothing to warn of.
        QStringList later;
        FileKeyStore again(path, [&](const QString &text) { later << text; });
        for (const QString &account : readable + QStringList{"Living Room"})
            EXPECT_TRUE(load(again, account)) << damaged.constData() << ": " << account.toStdString();
        EXPECT_FALSE(again.damaged());
        EXPECT_TRUE(later.isEmpty());
    }
}

// The receiver and the command line may write at the same moment.
TEST_F(FileKeyStoreTest, WritersAtOnceLoseNothing)
{
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([this, i] {
            // Each thread has a context and a store of its own, as a QObject belongs to the thread
            // that makes it. No event loop runs here, so the completion is ignored and the file is
            // checked after the joins; that relies on a save being written by the time its thread
            // ends.
            QObject threadContext;
            FileKeyStore store(path);
            store.save(keyOf(char('a' + i)), QStringLiteral("account %1").arg(i), &threadContext, [](Result<void>) {});
        });
    for (std::thread &writer : writers)
        writer.join();
    FileKeyStore store(path);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(load(store, QStringLiteral("account %1").arg(i)), keyOf(char('a' + i))) << i;
}
