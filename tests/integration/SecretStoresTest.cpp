/*
 * Runs KeychainKeyStore and PlexTokenStore against a sandboxed Secret Service. Tests write through
 * a store or plant an item directly in the sandbox, then read back through a store and count items
 * in the sandbox, so store and service are checked against each other. Answers arrive
 * asynchronously, which is why the await helpers wrap the calls. The sandbox is shared by the
 * whole suite and items outlive the test that made them, so a test that expects absence needs an
 * account no other test has filled.
 */
#include "Quenlark/AppIdentifier.h"
#include "Quenlark/KeychainKeyStore.h"
#include "Quenlark/ReceiverModel.h"
#include "Quenlark/PlexTokenStore.h"
#include "support/SecretServiceSandbox.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

using namespace quenlark;
using quenlark::test::awaitResult;
using quenlark::test::waitUntil;

namespace {

// An answer that came and found no key.
const std::optional<std::optional<PairingKey>> noKey{std::in_place};

// The store answers through the event loop; this waits for one answer.
std::optional<std::optional<PairingKey>> awaitLoad(KeyStoring &store, const QString &account, QObject *context)
{
    // The outer optional says whether an answer came, the inner one whether it held a key. Merging
    // them would make a store that never answers look like one without the key.
    std::optional<std::optional<PairingKey>> answer;
    store.load(account, context, [&](std::optional<PairingKey> key) { answer = key; });
    if (!waitUntil([&] { return answer.has_value(); }))
        return std::nullopt;
    return answer;
}

// An empty return means that no completion came in time, so callers test the optional before they
// look at ok().
std::optional<Result<void>> awaitSave(KeyStoring &store, const PairingKey &key, const QString &account, QObject *context)
{
    return awaitResult<void>([&](Completion<void> done) { store.save(key, account, context, done); });
}

std::optional<Result<void>> awaitSet(PlexTokenStore &store, const std::optional<QString> &token, QObject *context)
{
    return awaitResult<void>([&](Completion<void> done) { store.set(token, context, done); });
}

class SecretStoresTest : public ::testing::Test {
protected:
    // One Secret Service for the whole binary: libsecret keeps its connection
    // to the first bus it meets.
    static void SetUpTestSuite() { sandbox = test::SecretServiceSandbox::start(&why).release(); }
    static void TearDownTestSuite()
    {
        // release() in the set-up gave up the owning pointer, so the sandbox has to be deleted by
        // hand.
        delete sandbox;
        sandbox = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so the tests may dereference
        // sandbox without a check of their own.
        ASSERT_TRUE(sandbox) << why.toStdString();
    }

    // The store runs its requests one at a time in order, so once a later
    // request has its answer, every earlier one has finished.
    void waitForEarlierRequests() { ASSERT_TRUE(awaitLoad(keys, QStringLiteral("barrier"), &context)); }

    static test::SecretServiceSandbox *sandbox;
    static QString why;
    QObject context;
    // Built without a service name, it works under appIdentifier: the item counts in the tests
    // look up that name for what this store saved.
    KeychainKeyStore keys;
};

test::SecretServiceSandbox *SecretStoresTest::sandbox = nullptr;
QString SecretStoresTest::why;

TEST_F(SecretStoresTest, SavingAddsTheItemAndSavingAgainReplacesIt)
{
    const PairingKey first = *PairingKey::generate();
    const PairingKey second = *PairingKey::generate();
    const QString account = QStringLiteral("Living Room");

    EXPECT_EQ(awaitLoad(keys, account, &context), noKey);
    const auto added = awaitSave(keys, first, account, &context);
    ASSERT_TRUE(added && added->ok()) << (added ? added->error().description().toStdString() : "no answer");
    // Template deduction collapses the two wrappers into one std::optional<PairingKey>. The
    // comparison still demands an answer that holds this key, but an empty optional wrapped this
    // way would mean "no answer" and not noKey.
    EXPECT_EQ(awaitLoad(keys, account, &context), std::optional(std::optional(first)));
    EXPECT_EQ(sandbox->itemCount(appIdentifier, account), 1);

    const auto replaced = awaitSave(keys, second, account, &context);
    ASSERT_TRUE(replaced && replaced->ok());
    EXPECT_EQ(awaitLoad(keys, account, &context), std::optional(std::optional(second)));
    // Loading the second key does not prove that the first is gone. The count would be 2 if the
    // save had put a new item beside the old one.
    EXPECT_EQ(sandbox->itemCount(appIdentifier, account), 1);
}

TEST_F(SecretStoresTest, EachAccountIsAnItemOfItsOwn)
{
    const QStringList accounts{ReceiverModel::keyAccount, QStringLiteral("Den"), QStringLiteral("Kitchen")};
    QList<PairingKey> saved;
    for (const QString &account : accounts) {
        saved.append(*PairingKey::generate());
        const auto result = awaitSave(keys, saved.last(), account, &context);
        ASSERT_TRUE(result && result->ok()) << account.toStdString();
    }
    // Loading starts after the last save, so a save that overwrote another account's item would
    // show here. saved[i] belongs to accounts[i].
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        EXPECT_EQ(awaitLoad(keys, accounts[i], &context), std::optional(std::optional(saved[i])));
        EXPECT_EQ(sandbox->itemCount(appIdentifier, accounts[i]), 1);
    }

    // remove reports nothing back. The load that follows is queued behind it, so its answer
    // already reflects the removal.
    keys.remove(QStringLiteral("Den"));
    EXPECT_EQ(awaitLoad(keys, QStringLiteral("Den"), &context), noKey);
    EXPECT_EQ(sandbox->itemCount(appIdentifier, QStringLiteral("Den")), 0);
    EXPECT_EQ(awaitLoad(keys, QStringLiteral("Kitchen"), &context), std::optional(std::optional(saved[2])));

    // Another service is another store.
    KeychainKeyStore other(QStringLiteral("org.example.Other"));
    // The Kitchen key is still stored under appIdentifier, as the load before showed, so the
    // absence here comes from the service name.
    EXPECT_EQ(awaitLoad(other, QStringLiteral("Kitchen"), &context),
              noKey);
}

TEST_F(SecretStoresTest, RemovingAMissingItemIsNoError)
{
    // There is no result to check, so the save and load that follow show that the store still
    // works after the removal found nothing.
    keys.remove(QStringLiteral("never saved"));
    const PairingKey key = *PairingKey::generate();
    const auto saved = awaitSave(keys, key, QStringLiteral("never saved"), &context);
    ASSERT_TRUE(saved && saved->ok());
    EXPECT_EQ(awaitLoad(keys, QStringLiteral("never saved"), &context), std::optional(std::optional(key)));
}

TEST_F(SecretStoresTest, BytesThatAreNoKeyLoadAsAbsent)
{
    struct Case {
        const char *account;
        const char *type;
        QByteArray secret;
    };
    // Fourteen and sixteen bytes lie one to either side of the fifteen a key has. The third secret
    // is the text form of a real key, which must not be taken for its bytes.
    const Case cases[] = {
        {"fourteen bytes", "base64", QByteArray(14, 'k').toBase64()},
        {"sixteen bytes", "base64", QByteArray(16, 'k').toBase64()},
        {"a display text", "plaintext", PairingKey::generate()->displayString().toUtf8()},
    };
    for (const Case &c : cases) {
        const QString account = QString::fromLatin1(c.account);
        ASSERT_TRUE(sandbox->plantItem(appIdentifier, account, QString::fromLatin1(c.type), c.secret)) << c.account;
        // Proves that the planted item is there to be found, so noKey below means rejected bytes
        // and not a failed lookup.
        ASSERT_EQ(sandbox->itemCount(appIdentifier, account), 1) << c.account;
        EXPECT_EQ(awaitLoad(keys, account, &context), noKey)
            << c.account;
    }
    // The same planting with fifteen bytes is a key, so the cases above fail
    // for their bytes alone.
    const PairingKey key = *PairingKey::generate();
    ASSERT_TRUE(sandbox->plantItem(appIdentifier, QStringLiteral("planted key"), QStringLiteral("base64"),
                                   key.data().toBase64()));
    EXPECT_EQ(awaitLoad(keys, QStringLiteral("planted key"), &context), std::optional(std::optional(key)));
}

TEST_F(SecretStoresTest, AnswersComeOnTheCallersThreadAndNotAfterItsContextIsGone)
{
    const PairingKey key = *PairingKey::generate();
    const auto saved = awaitSave(keys, key, QStringLiteral("Study"), &context);
    ASSERT_TRUE(saved && saved->ok());

    QThread worker;
    worker.start();
    QObject onWorker;
    onWorker.moveToThread(&worker);
    std::atomic<QThread *> answeredOn = nullptr;
    std::atomic<bool> answered = false;
    // onWorker lives on the worker thread, so this call is queued to it and load itself runs there
    // too.
    QMetaObject::invokeMethod(&onWorker, [&] {
        keys.load(QStringLiteral("Study"), &onWorker, [&](std::optional<PairingKey> loaded) {
            answeredOn = QThread::currentThread();
            answered = loaded == key;
        });
    });
    EXPECT_TRUE(waitUntil([&] { return answeredOn.load() != nullptr; }));
    EXPECT_EQ(answeredOn.load(), &worker);
    EXPECT_TRUE(answered);
    // A QThread must have finished before it is destroyed. The checks since its start are EXPECTs
    // for that reason: an early return would skip these two lines.
    worker.quit();
    worker.wait();

    bool called = false;
    auto doomed = std::make_unique<QObject>();
    keys.load(QStringLiteral("Study"), doomed.get(), [&](std::optional<PairingKey>) { called = true; });
    // The context dies before this thread's event loop has run again, while the answer is still to
    // come.
    doomed.reset();
    waitForEarlierRequests();
    EXPECT_FALSE(called);
}

TEST_F(SecretStoresTest, ATokenIsTrimmedAndThenAnsweredFromTheCache)
{
    const QString account = QStringLiteral("plex-token-trim");
    PlexTokenStore store(appIdentifier, account);
    const auto set = awaitSet(store, QStringLiteral("  \tabc-123\r\n"), &context);
    ASSERT_TRUE(set && set->ok()) << (set ? set->error().description().toStdString() : "no answer");
    EXPECT_EQ(store.token(), QStringLiteral("abc-123"));
    EXPECT_EQ(sandbox->itemCount(appIdentifier, account), 1);

    // A fresh reader finds the trimmed token in the store.
    PlexTokenStore reader(appIdentifier, account);
    // The first call cannot wait for the store: it starts the read and answers absent. The token
    // shows up in a later call.
    EXPECT_EQ(reader.token(), std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return reader.token() == QStringLiteral("abc-123"); }));

    // A change by another program is not seen: the cache answers.
    ASSERT_TRUE(sandbox->plantItem(appIdentifier, account, QStringLiteral("plaintext"), "changed"));
    EXPECT_EQ(store.token(), QStringLiteral("abc-123"));
    EXPECT_EQ(reader.token(), QStringLiteral("abc-123"));
}

TEST_F(SecretStoresTest, ATokenOfWhiteSpaceOrNoneRemovesTheItem)
{
    const QString account = QStringLiteral("plex-token-remove");
    PlexTokenStore store(appIdentifier, account);
    // value_or turns a missing answer into a failed result, so one ok() covers both a timeout and
    // an error.
    EXPECT_TRUE(awaitSet(store, std::nullopt, &context).value_or(Error(Cancelled{})).ok()) << "nothing stored yet";

    ASSERT_TRUE(awaitSet(store, QStringLiteral("abc"), &context).value_or(Error(Cancelled{})).ok());
    ASSERT_EQ(sandbox->itemCount(appIdentifier, account), 1);
    // Trimming leaves nothing of this text, and an empty token is handled like std::nullopt: the
    // item is removed, not saved empty.
    EXPECT_TRUE(awaitSet(store, QStringLiteral(" \n\t "), &context).value_or(Error(Cancelled{})).ok());
    EXPECT_EQ(store.token(), std::nullopt);
    EXPECT_EQ(sandbox->itemCount(appIdentifier, account), 0);

    ASSERT_TRUE(awaitSet(store, QStringLiteral("abc"), &context).value_or(Error(Cancelled{})).ok());
    EXPECT_TRUE(awaitSet(store, std::nullopt, &context).value_or(Error(Cancelled{})).ok());
    EXPECT_EQ(store.token(), std::nullopt);
    EXPECT_EQ(sandbox->itemCount(appIdentifier, account), 0);
}

TEST_F(SecretStoresTest, AMissingTokenIsReadOnceThenAnsweredFromTheCache)
{
    const QString account = QStringLiteral("plex-token-once");
    PlexTokenStore store(appIdentifier, account);
    EXPECT_EQ(store.token(), std::nullopt);
    // The barrier load goes through the key store, yet it has to wait for a read of the token
    // store. This counts on both sharing one queue of requests.
    waitForEarlierRequests();

    ASSERT_TRUE(sandbox->plantItem(appIdentifier, account, QStringLiteral("plaintext"), "arrived later"));
    EXPECT_EQ(store.token(), std::nullopt);
    // If the absence had not been cached, the call above would have started a second read. The
    // barrier gives such a read time to finish, and the next check would then see the planted
    // token.
    waitForEarlierRequests();
    EXPECT_EQ(store.token(), std::nullopt);
}

TEST_F(SecretStoresTest, TokenBytesThatAreNotUtf8ReadAsAbsent)
{
    struct Case {
        const char *account;
        QByteArray bytes;
        std::optional<QString> expected;
    };
    // In UTF-8, e9 opens a sequence that never continues, and e2 82 is a three-byte sequence cut
    // after two. c3 a9 is a complete é, which shows that the planting works.
    const Case cases[] = {
        {"plex-token-latin1", QByteArray("caf\xe9"), std::nullopt},
        {"plex-token-truncated", QByteArray("ab\xe2\x82"), std::nullopt},
        {"plex-token-utf8", QByteArray("caf\xc3\xa9"), QStringLiteral("caf\u00e9")},
    };
    for (const Case &c : cases) {
        const QString account = QString::fromLatin1(c.account);
        ASSERT_TRUE(sandbox->plantItem(appIdentifier, account, QStringLiteral("base64"), c.bytes.toBase64()));
        PlexTokenStore store(appIdentifier, account);
        // Absent even for the valid case, since this call merely starts the read. The check after
        // the barrier is the one that tells the cases apart.
        EXPECT_EQ(store.token(), std::nullopt);
        waitForEarlierRequests();
        EXPECT_EQ(store.token(), c.expected) << c.account;
    }
}

TEST_F(SecretStoresTest, TheFirstTokenReadMayComeFromAThreadWithoutEventLoop)
{
    const QString account = QStringLiteral("plex-token-thread");
    ASSERT_TRUE(sandbox->plantItem(appIdentifier, account, QStringLiteral("plaintext"), "from-thread"));
    PlexTokenStore store(appIdentifier, account);
    // Starts with a value the store cannot return, so std::nullopt below must come from the call.
    std::optional<QString> first = QStringLiteral("not asked");
    // The thread has ended before the answer is taken in, so the read must complete without it,
    // while waitUntil runs the loop on the main thread.
    std::thread([&] { first = store.token(); }).join();
    EXPECT_EQ(first, std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return store.token() == QStringLiteral("from-thread"); }));
}

} // namespace
