/*
 * Checks how a 15-byte key turns into display text and back, which byte lengths and typed texts
 * are refused, and what key generation does with and without random bytes. Small helpers build the
 * expected keys from hex digits, and a refusal is compared as std::nullopt. The last test
 * generates on a thread of its own, because the kernel filter it sets stays for the life of that
 * thread.
 */
#include "protocol/PairingKey.h"

#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <set>
#include <thread>

using namespace quenlark;

namespace {

QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}

PairingKey key(const char *digits)
{
    // value() throws when the digits do not give 15 bytes, so a mistyped literal fails the test
    // instead of yielding another key.
    return PairingKey::fromData(hex(digits)).value();
}

// From now on the kernel refuses the calling thread any random bytes
// (getrandom fails with EIO); false if the filter could not be set.
bool refuseRandomBytesToThisThread()
{
    // The program loads the system call number; for getrandom the jump goes on to the next line,
    // which returns EIO, otherwise it skips that line and the call is allowed.
    static sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getrandom, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    static const sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    // Without no_new_privs the kernel refuses a filter from an unprivileged thread, so that step
    // comes first. Neither setting can be undone.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

TEST(PairingKey, DisplaysSixGroupsOfFourCrockfordSymbols)
{
    // Twenty-four symbols of five bits hold the 120 bits, highest bit first: 80 starts with 10000,
    // which is 16 and so G, and 00 01 02 03 04 gives 0, 0, 0, 16, 4, 0, 24, 4, or 000G-40R4.
    const struct {
        const char *bytes;
        const char *text;
    } cases[] = {
        {"000000000000000000000000000000", "0000-0000-0000-0000-0000-0000"},
        {"ffffffffffffffffffffffffffffff", "ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ"},
        {"800000000000000000000000000000", "G000-0000-0000-0000-0000-0000"},
        {"000000000000000000000000000001", "0000-0000-0000-0000-0000-0001"},
        {"000102030405060708090a0b0c0d0e", "000G-40R4-0M30-E209-185G-R38E"},
        {"0123456789abcdeffedcba98765432", "04HM-ASW9-NF6Y-ZZPW-QAC7-CN1J"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        const PairingKey k = key(c.bytes);
        EXPECT_EQ(k.displayString(), QString::fromLatin1(c.text));
        EXPECT_EQ(PairingKey::fromDisplayString(k.displayString()), k);
    }
}

TEST(PairingKey, ReadsTypedText)
{
    const PairingKey mixed = key("0123456789abcdeffedcba98765432");
    const PairingKey zeros = key("000000000000000000000000000000");
    const PairingKey one = key("000000000000000000000000000001");
    const struct {
        const char *text;
        std::optional<PairingKey> expected;
    } cases[] = {
        {"04HM-ASW9-NF6Y-ZZPW-QAC7-CN1J", mixed},
        {"04HMASW9NF6YZZPWQAC7CN1J", mixed},
        {"04hm-asw9-nf6y-zzpw-qac7-cn1j", mixed},
        {"04HM ASW9 NF6Y ZZPW QAC7 CN1J", mixed},
        {"04HM\tASW9\tNF6Y\tZZPW\tQAC7\tCN1J", mixed},
        {"04HM-ASW9-NF6Y-ZZPW-QAC7-CN1J\n", mixed},
        {"  04HM-ASW9-NF6Y-ZZPW-QAC7-CN1J\r\n", mixed},
        {"04HM\u00a0ASW9\u2003NF6Y-ZZPW-QAC7-CN1J", mixed},
        {"--04HM--ASW9-NF6Y-ZZPW-QAC7-CN1J-", mixed},
        {"O4HM-ASW9-NF6Y-ZZPW-QAC7-CNIJ", mixed},
        {"o4hm-asw9-nf6y-zzpw-qac7-cnlj", mixed},
        {"OOOO-oooo-0000-0000-0000-0000", zeros},
        {"0000-0000-0000-0000-0000-000I", one},
        {"0000-0000-0000-0000-0000-000L", one},
        {"0000-0000-0000-0000-0000-000l", one},
        {"0000-0000-0000-0000-0000-000U", std::nullopt},
        {"0000-0000-0000-0000-0000-000u", std::nullopt},
        {"0000-0000-0000-0000-0000-0000.", std::nullopt},
        {"0000_0000_0000_0000_0000_0000", std::nullopt},
        {"0000-0000-0000-0000-0000-000+", std::nullopt},
        {"0000-0000-0000-0000-0000-000\u00c9", std::nullopt},
        {"0000-0000-0000-0000-0000-000", std::nullopt},
        {"0000-0000-0000-0000-0000-00000", std::nullopt},
        {"0000-0000-0000-0000-0000-0000-0000", std::nullopt},
        {"", std::nullopt},
        {" - ", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PairingKey::fromDisplayString(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(PairingKey, HoldsExactlyFifteenBytes)
{
    for (const qsizetype length : {0, 1, 14, 16, 32}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(PairingKey::fromData(QByteArray(length, '\x01')), std::nullopt);
    }
    const QByteArray bytes = hex("0123456789abcdeffedcba98765432");
    EXPECT_EQ(PairingKey::fromData(bytes)->data(), bytes);
    EXPECT_NE(PairingKey::fromData(bytes), PairingKey::fromData(hex("0123456789abcdeffedcba98765433")));
}

TEST(PairingKey, GeneratedKeysAreDistinctAndSurviveTheirDisplayText)
{
    std::set<QByteArray> seen;
    for (int i = 0; i < 100; ++i) {
        const std::optional<PairingKey> generated = PairingKey::generate();
        ASSERT_TRUE(generated.has_value());
        EXPECT_EQ(generated->data().size(), PairingKey::byteCount);
        EXPECT_TRUE(seen.insert(generated->data()).second);
        EXPECT_EQ(PairingKey::fromDisplayString(generated->displayString()), generated);
    }
}

// GnuTLS seeds each thread's generator on its first use there: a new thread
// that the kernel refuses random bytes has no source at all.
TEST(PairingKey, FailingRandomSourceGivesNoKey)
{
    bool refused = false;
    std::optional<PairingKey> generated;
    // The filter has to be in place before generate() first runs on the thread; the main thread
    // may already have a seeded generator from an earlier test. join() comes before both results
    // are read.
    std::thread([&] {
        refused = refuseRandomBytesToThisThread();
        generated = PairingKey::generate();
    }).join();
    // An ASSERT inside the lambda would leave only the lambda, so the thread hands its result out
    // to be checked here.
    ASSERT_TRUE(refused);

    EXPECT_EQ(generated, std::nullopt);
    EXPECT_TRUE(PairingKey::generate().has_value());
}
