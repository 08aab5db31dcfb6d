#include "Quenlark/AppIdentifier.h"
#include "Quenlark/KeychainKeyStore.h"
#include "Quenlark/ReceiverModel.h"
#include "Quenlark/PlexTokenStore.h"
#include "support/SecretServiceSandbox.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

using namespace quenlark;
using quenlark::test::awaitResult;
using quenlark::test::waitUntil;

namespace {

// Reads answer absent, writes fail with the store's own words, clearing the
// token still succeeds.
void expectUnavailable()
{
    QObject context;
    KeychainKeyStore keys;
    PlexTokenStore tokens(appIdentifier, PlexTokenStore::tokenAccount);
    EXPECT_EQ(tokens.token(), std::nullopt);

    bool loaded = false;
    std::optional<PairingKey> key = PairingKey::generate();
    keys.load(ReceiverModel::keyAccount, &context, [&](std::optional<PairingKey> answer) {
        loaded = true;
        key = answer;
    });
    ASSERT_TRUE(waitUntil([&] { return loaded; }));
    EXPECT_EQ(key, std::nullopt);

    const auto saved = awaitResult<void>([&](Completion<void> done) {
        keys.save(*PairingKey::generate(), ReceiverModel::keyAccount, &context, done);
    });
    ASSERT_TRUE(saved);
    ASSERT_FALSE(saved->ok());
    EXPECT_FALSE(saved->error().description().trimmed().isEmpty());

    const auto set = awaitResult<void>([&](Completion<void> done) { tokens.set(QStringLiteral("abc"), &context, done); });
    ASSERT_TRUE(set);
    ASSERT_FALSE(set->ok());
    EXPECT_EQ(set->error().description(), saved->error().description());
    // The failed write left the cache as the read found it.
    EXPECT_EQ(tokens.token(), std::nullopt);

    const auto cleared = awaitResult<void>([&](Completion<void> done) { tokens.set(std::nullopt, &context, done); });
    ASSERT_TRUE(cleared);
    EXPECT_TRUE(cleared->ok());
}

// One sandbox for both cases: libsecret keeps its connection to the first
// bus it meets, so the service goes from locked to absent on the same bus.
TEST(SecretStoresUnavailableTest, ALockedOrAbsentStoreReadsAbsentAndRefusesWrites)
{
    QString why;
    const auto sandbox = test::SecretServiceSandbox::start(&why);
    ASSERT_TRUE(sandbox) << why.toStdString();
    // What is stored stays out of reach while the keyring is locked.
    QObject context;
    KeychainKeyStore keys;
    PlexTokenStore tokens(appIdentifier, PlexTokenStore::tokenAccount);
    const auto savedKey = awaitResult<void>([&](Completion<void> done) {
        keys.save(*PairingKey::generate(), ReceiverModel::keyAccount, &context, done);
    });
    ASSERT_TRUE(savedKey && savedKey->ok());
    const auto savedToken =
        awaitResult<void>([&](Completion<void> done) { tokens.set(QStringLiteral("stored"), &context, done); });
    ASSERT_TRUE(savedToken && savedToken->ok());
    ASSERT_EQ(sandbox->itemCount(appIdentifier, ReceiverModel::keyAccount), 1);

    ASSERT_TRUE(sandbox->lockKeyring());
    {
        SCOPED_TRACE("locked");
        expectUnavailable();
    }
    sandbox->stopKeyring();
    {
        SCOPED_TRACE("absent");
        expectUnavailable();
    }
}

} // namespace
