/*
 * Tests a file that remembers where receivers were found: a JSON object keyed by receiver name,
 * each entry with a port and a list of addresses. The tests either go through remember(), recall()
 * and forget(), or first put bytes or a special file in its place. recall() answers with an
 * optional endpoint, so whatever cannot be read or used has to come out as absent.
 */
#include "ReceiverAddressMemory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quenlark;

namespace {

ServiceEndpoint endpoint(const QString &name, const QStringList &addresses, quint16 port)
{
    ServiceEndpoint found;
    found.name = name;
    found.port = port;
    for (const QString &address : addresses)
        found.addresses.append(QHostAddress(address));
    return found;
}

class ReceiverAddressMemoryTest : public ::testing::Test {
protected:
    // The "state" folder does not exist at first, so remember() has to make it when put() has not
    // run.
    QString path() const { return folder.filePath(QStringLiteral("state/receiver-addresses.json")); }
    void put(const QByteArray &bytes) const
    {
        QDir().mkpath(folder.filePath(QStringLiteral("state")));
        QFile file(path());
        // A failed ASSERT returns from put() only; the test that called it goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QTemporaryDir folder;
};

TEST_F(ReceiverAddressMemoryTest, RemembersEachReceiverByNameAndForgetsOne)
{
    const ReceiverAddressMemory memory(path());
    EXPECT_FALSE(memory.recall(QStringLiteral("Den")));
    memory.remember(QStringLiteral("Den"), endpoint(QStringLiteral("Den"), {"192.168.1.7", "fe80::1"}, 49152));
    memory.remember(QStringLiteral("Attic"), endpoint(QStringLiteral("Attic"), {"192.168.1.9"}, 50001));

    // A new object on the same path, so the endpoint has to come from the file and not from
    // anything the first one holds.
    const std::optional<ServiceEndpoint> den = ReceiverAddressMemory(path()).recall(QStringLiteral("Den"));
    ASSERT_TRUE(den);
    EXPECT_EQ(den->port, 49152);
    EXPECT_EQ(den->addresses, QList<QHostAddress>({QHostAddress("192.168.1.7"), QHostAddress("fe80::1")}));

    memory.forget(QStringLiteral("Den"));
    EXPECT_FALSE(memory.recall(QStringLiteral("Den")));
    // Checked before the next line dereferences a second recall of the same name.
    ASSERT_TRUE(memory.recall(QStringLiteral("Attic")));
    EXPECT_EQ(memory.recall(QStringLiteral("Attic"))->port, 50001);
}

// A damaged file is read as holding nothing usable, and the next remember
// writes a whole file over it.
TEST_F(ReceiverAddressMemoryTest, ADamagedFileRecallsNothingAndIsWrittenAfresh)
{
    // 70000 does not fit a 16-bit port, which ends at 65535, and "den.local" is a host name, not
    // an address. The last case is valid JSON with a usable "Den" entry: only its length, over 300
    // KiB of filler, can be the reason to refuse it, so the size limit must lie below that.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"not JSON", "{\"Den\": {\"port\": 49152, \"addr"},
        {"an array", "[1, 2]"},
        {"a port out of range", R"({"Den": {"port": 70000, "addresses": ["192.168.1.7"]}})"},
        {"a port of another type", R"({"Den": {"port": "49152", "addresses": ["192.168.1.7"]}})"},
        {"no usable address", R"({"Den": {"port": 49152, "addresses": ["den.local", 7]}})"},
        {"past its size", "{\"Den\": {\"port\": 49152, \"addresses\": [\"192.168.1.7\"]}, \"x\": \""
                              + QByteArray(300 * 1024, 'x') + "\"}"},
    };
    for (const auto &c : cases) {
        // Adds the case's name to each failure in this round, those inside put() included.
        SCOPED_TRACE(c.name);
        put(c.bytes);
        const ReceiverAddressMemory memory(path());
        EXPECT_FALSE(memory.recall(QStringLiteral("Den")));
        memory.remember(QStringLiteral("Attic"), endpoint(QStringLiteral("Attic"), {"192.168.1.9"}, 50001));
        EXPECT_TRUE(memory.recall(QStringLiteral("Attic")));
    }
}

// Something other than a file in its place (a pipe nobody writes to, a
// device) is not read: reading would wait, or never end.
TEST_F(ReceiverAddressMemoryTest, WhatIsNoFileInItsPlaceIsNotRead)
{
    // mkfifo() makes no parent folders, so this one has to exist first.
    QDir().mkpath(folder.filePath(QStringLiteral("state")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
    // Opening a pipe for reading normally blocks until someone opens it for writing, so a mistake
    // here would show as a test that hangs rather than one that fails.
    EXPECT_FALSE(ReceiverAddressMemory(path()).recall(QStringLiteral("Den")));

    const QString device = folder.filePath(QStringLiteral("state/device.json"));
    // /dev/zero never reaches an end of file, so reading it whole through this link would not
    // return.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    EXPECT_FALSE(ReceiverAddressMemory(device).recall(QStringLiteral("Den")));
}

} // namespace
