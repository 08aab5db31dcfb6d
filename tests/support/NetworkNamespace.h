#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace quenlark::test {

// A network namespace of the test's own: a test host with nothing but a
// loopback interface, invisible to the real network. Needs root.
//
// The namespace is held by a file descriptor of this process, not by a name
// under /run/netns, so nothing is left behind when a test crashes; every
// process started in it is killed when this object is destroyed, and also
// when the test process dies (parent-death signal). Several test processes
// may each make their own at the same time.
//
//     auto host = NetworkNamespace::create(&why);   // lo is up
//     auto other = NetworkNamespace::create(&why);
//     NetworkNamespace::link(*host, "169.254.10.1/24", *other, "169.254.10.2/24");
//     host->enter();                                // this thread's sockets live there now
//     QProcess *server = other->start("openssl", {"s_server", ...});
//     other->run("ip", {"link", "set", "veth0", "down"});   // cut the link
class NetworkNamespace {
public:
    // How a process started inside is set up.
    struct Options {
        // Directories that the process sees as empty tmpfs mounts (in a
        // mount namespace of its own), e.g. runtime directories that would
        // otherwise clash with the host's daemons.
        QStringList privateDirs;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QProcess::ProcessChannelMode channels = QProcess::SeparateChannels;
    };

    // A new namespace with its loopback interface up; null, with the reason in
    // `why`, when it cannot be made (for example without root).
    static std::unique_ptr<NetworkNamespace> create(QString *why);
    ~NetworkNamespace();

    NetworkNamespace(const NetworkNamespace &) = delete;
    NetworkNamespace &operator=(const NetworkNamespace &) = delete;

    // Names the namespace to other tools for as long as this object lives
    // (`ip link set X netns PATH`, `nsenter --net=PATH`).
    QString path() const;

    // Starts `program` inside the namespace (and its own mount namespace, with
    // /sys showing this namespace's interfaces). The process belongs to this
    // object; it has been started, or has failed to start (check state()).
    QProcess *start(const QString &program, const QStringList &arguments, const Options &options);
    QProcess *start(const QString &program, const QStringList &arguments);

    // Runs a short command inside and waits up to 30 s for it; true when it
    // exits with status 0. Its combined output lands in `output` if given.
    bool run(const QString &program, const QStringList &arguments, QString *output = nullptr);

    // Stops a process started here: SIGTERM, then SIGKILL after 5 s.
    static void stop(QProcess *process);

    // Moves the calling thread into the namespace: sockets it makes from now
    // on, and processes and threads it starts, belong there. Undone by leave()
    // or the destructor.
    bool enter();
    void leave();

    // Joins two namespaces with a veth pair whose ends are named `interfaceName`
    // in both, with the given IPv4 addresses (CIDR form) and up.
    static bool link(NetworkNamespace &a, const QString &addressA, NetworkNamespace &b,
                     const QString &addressB, const QString &interfaceName = QStringLiteral("veth0"));

    // The full path of a program, also looking in the sbin directories.
    static QString executable(const QString &program);

private:
    explicit NetworkNamespace(int fd) : m_fd(fd) {}

    int m_fd;
    int m_previousOfEnteredThread = -1;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace quenlark::test
