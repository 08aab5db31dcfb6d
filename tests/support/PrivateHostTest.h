#pragma once

#include "support/AvahiSandbox.h"
#include "support/NetworkNamespace.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quenlark::test {

// A test on test hosts of its own: network namespaces, the first entered by
// the test's thread so that the sockets, threads and children it makes live
// there. Two hosts are joined by a veth link named "veth0"; with Avahi, each
// host gets a private system bus and avahi-daemon (the first on this
// process's bus socket). Namespaces need root: without it the test skips,
// saying so; any other start-up problem fails it with the reason.
class PrivateHostTest : public ::testing::Test {
protected:
    struct Layout {
        int hosts = 1;
        bool avahi = true;
    };

    // The hosts' addresses on their link, when there are two.
    static inline const QString firstAddress = QStringLiteral("169.254.10.1");
    static inline const QString secondAddress = QStringLiteral("169.254.10.2");

    PrivateHostTest() = default;
    explicit PrivateHostTest(Layout layout) : m_layout(layout) {}

    void SetUp() override;
    void TearDown() override;

    // Stops every host and starts them anew, for a test that takes a daemon
    // away more than once; call it inside ASSERT_NO_FATAL_FAILURE.
    void restartHosts();

    NetworkNamespace &host(int index = 0) const { return *m_hosts.at(index)->ns; }
    AvahiSandbox &avahi(int index = 0) const { return *m_hosts.at(index)->avahi; }

private:
    struct Host {
        // Declared in the order of destruction that matters: the daemons,
        // started in the namespace, go before it.
        std::unique_ptr<NetworkNamespace> ns;
        QTemporaryDir busDir;
        std::unique_ptr<AvahiSandbox> avahi;
    };

    void startHosts();

    Layout m_layout;
    std::vector<std::unique_ptr<Host>> m_hosts;
};

} // namespace quenlark::test
