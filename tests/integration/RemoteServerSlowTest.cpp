/*
 * Opens a plain TCP connection that sends nothing and checks that the server closes it by itself,
 * without having read the media state for it.
 */
#include "support/ServerHarness.h"
#include "support/TlsPeer.h"
#include "receiver/ServerConnection.h"

#include <gtest/gtest.h>

#include <QTcpSocket>

using namespace quenlark;
using namespace quenlark::test;

// A peer that opens connections and never shakes hands cannot hold them.
TEST(RemoteServerSlow, APeerThatNeverShakesHandsIsDropped)
{
    ServedReceiver::Options options;
    options.pollInterval = std::chrono::hours(1);
    QString why;
    auto served = ServedReceiver::start(options, &why);
    ASSERT_TRUE(served) << why.toStdString();
    QTcpSocket silent;
    silent.connectToHost(QStringLiteral("127.0.0.1"), served->port);
    ASSERT_TRUE(waitUntil([&] { return silent.state() == QAbstractSocket::ConnectedState; }));

    // Three time-outs leave room for a late timer; a socket that stays open still fails here.
    EXPECT_TRUE(waitUntil([&] { return silent.state() == QAbstractSocket::UnconnectedState; },
                          ServerConnection::handshakeTimeout * 3));
    EXPECT_EQ(served->media->readings(), 0);
}
