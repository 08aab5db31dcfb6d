/*
 * Builds the hosts before each test in a fixed order: namespaces, the link between two of them,
 * this thread's move into the first, and last the Avahi daemons, whose interface must exist by
 * then.
 */
#include "support/PrivateHostTest.h"

#include <unistd.h>

namespace quenlark::test {

void PrivateHostTest::SetUp()
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for network namespaces";
    startHosts();
}

void PrivateHostTest::TearDown()
{
    // Destroying the first host also takes this thread out of its namespace, so the next test does
    // not begin inside it.
    m_hosts.clear();
}

void PrivateHostTest::restartHosts()
{
    m_hosts.clear();
    startHosts();
}

void PrivateHostTest::startHosts()
{
    QString why;
    for (int i = 0; i < m_layout.hosts; ++i) {
        auto host = std::make_unique<Host>();
        host->ns = NetworkNamespace::create(&why);
        // A failed assertion returns only from startHosts(); hosts already in the list are cleared
        // by TearDown().
        ASSERT_TRUE(host->ns) << why.toStdString();
        m_hosts.push_back(std::move(host));
    }
    if (m_layout.hosts == 2) {
        ASSERT_TRUE(NetworkNamespace::link(host(0), firstAddress + "/24", host(1), secondAddress + "/24"));
    }
    ASSERT_TRUE(host(0).enter());
    if (!m_layout.avahi)
        return;
    const QString interface = m_layout.hosts == 1 ? QStringLiteral("lo") : QStringLiteral("veth0");
    for (int i = 0; i < m_layout.hosts; ++i) {
        Host &host = *m_hosts[i];
        ASSERT_TRUE(host.busDir.isValid());
        const QString busSocket = i == 0 ? QString() : host.busDir.filePath(QStringLiteral("bus"));
        // The process id keeps names apart between test processes running at once, as in
        // quenlark-host1-4321.
        const QString name = QStringLiteral("quenlark-host%1-%2").arg(i).arg(getpid());
        host.avahi = AvahiSandbox::start(*host.ns, {name, {interface}, busSocket}, &why);
        ASSERT_TRUE(host.avahi) << why.toStdString();
    }
}

} // namespace quenlark::test
