/*
 * Keeps a Linux network namespace alive through an open descriptor and runs programs inside it.
 * create() makes the namespace and brings up its loopback; start() launches a child that joins it
 * before exec, run() builds on start() for commands that end by themselves, and link() wires two
 * namespaces together with a series of `ip` runs. enter() and leave() act on the calling thread
 * and share one saved descriptor, so both, and the destructor after an enter(), belong on the same
 * thread.
 */
#include "support/NetworkNamespace.h"

#include "support/StartFailure.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace quenlark::test {

namespace {

// Reads errno, so it must be called directly after the failing call, before anything else can
// change it.
QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

std::unique_ptr<NetworkNamespace> NetworkNamespace::create(QString *why)
{
    // unshare() moves only the calling thread, so a short-lived thread makes
    // the namespace and hands back a descriptor that keeps it alive.
    int fd = -1;
    // The thread writes `failure` and `fd`, and they are read only after join(), so they need no
    // lock.
    QString failure;
    std::thread maker([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            failure = systemError("unshare(CLONE_NEWNET)");
            return;
        }
        // /proc/self would name the main thread, which is still in the old namespace. O_CLOEXEC
        // keeps the descriptor out of the programs started later.
        fd = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            failure = systemError("open /proc/thread-self/ns/net");
    });
    maker.join();
    if (fd < 0)
        return startFailure(why, failure);
    // The object owns `fd` from here on, so a failure below closes it through the destructor.
    std::unique_ptr<NetworkNamespace> ns(new NetworkNamespace(fd));
    QString output;
    // In a new namespace the loopback interface exists but is down.
    if (!ns->run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                                        QStringLiteral("up")},
                 &output))
        return startFailure(why, QStringLiteral("cannot bring up lo: ") + output);
    return ns;
}

NetworkNamespace::~NetworkNamespace()
{
    // Children end first, then this thread returns to where it was, and the descriptor is closed
    // last. A process or thread left inside would keep the namespace alive.
    for (auto &process : m_processes)
        stop(process.get());
    leave();
    close(m_fd);
}

QString NetworkNamespace::path() const
{
    // Uses the numeric process id because other programs open the path, and /proc/self would mean
    // themselves. Process 4321 with descriptor 7 gives /proc/4321/fd/7.
    return QStringLiteral("/proc/%1/fd/%2").arg(QCoreApplication::applicationPid()).arg(m_fd);
}

QProcess *NetworkNamespace::start(const QString &program, const QStringList &arguments)
{
    return start(program, arguments, Options{});
}

QProcess *NetworkNamespace::start(const QString &program, const QStringList &arguments, const Options &options)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(options.environment);
    process->setProcessChannelMode(options.channels);

    // Everything the child needs is prepared here: between fork and exec only
    // plain system calls are safe.
    std::vector<std::string> privateDirs;
    for (const QString &dir : options.privateDirs)
        privateDirs.push_back(dir.toStdString());
    const int fd = m_fd;
    // Runs in the child between fork and exec. QProcess stores the function, so it holds copies
    // and no references to locals.
    process->setChildProcessModifier([fd, privateDirs] {
        // The kernel sends this signal when the thread that forked ends, not only when the whole
        // process does, so call start() from a thread that outlives the child.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The mount namespace starts as a copy whose mounts may still propagate to the host.
        // Making everything under / private stops that, and must precede the mounts below. _exit()
        // skips the exit handlers and buffers inherited from the test process.
        if (setns(fd, CLONE_NEWNET) != 0 || unshare(CLONE_NEWNS) != 0
            || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(127);
        // A fresh sysfs shows this namespace's interfaces; tools that only
        // use netlink work without it, so a failure here is not fatal.
        mount("sysfs", "/sys", "sysfs", 0, nullptr);
        // Each directory must already exist, or its mount fails. Status 126 tells this case from
        // the 127 above.
        for (const std::string &dir : privateDirs)
            if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "mode=0755") != 0)
                _exit(126);
    });
    // The program is looked up in this process's PATH, not in the one of `options.environment`.
    process->start(executable(program), arguments);
    process->waitForStarted();
    // The vector holds pointers, so the returned QProcess stays put when more processes are added.
    // It remains valid until this object is destroyed.
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

bool NetworkNamespace::run(const QString &program, const QStringList &arguments, QString *output)
{
    Options options;
    options.channels = QProcess::MergedChannels;
    QProcess *process = start(program, arguments, options);
    // False on a timeout and also when the program could not be started.
    const bool finished = process->waitForFinished(30000);
    if (output)
        *output = QString::fromLocal8Bit(process->readAll());
    const bool ok = finished && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    // Destroying the QProcess kills a command that has timed out. Output and exit status have to
    // be read before this.
    std::erase_if(m_processes, [process](const auto &p) { return p.get() == process; });
    return ok;
}

// The QProcess stays in the list of its owner, so the pointer can still be used to read output or
// the exit code.
void NetworkNamespace::stop(QProcess *process)
{
    if (process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(5000);
    }
}

bool NetworkNamespace::enter()
{
    // A second enter() keeps the first saved descriptor. Otherwise it would record this namespace
    // as the previous one, and leave() would lead nowhere.
    if (m_previousOfEnteredThread >= 0)
        return true;
    const int previous = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (previous < 0)
        return false;
    if (setns(m_fd, CLONE_NEWNET) != 0) {
        close(previous);
        return false;
    }
    // Recorded only after the move has succeeded, so that leave() undoes nothing that did not
    // happen.
    m_previousOfEnteredThread = previous;
    return true;
}

void NetworkNamespace::leave()
{
    if (m_previousOfEnteredThread < 0)
        return;
    setns(m_previousOfEnteredThread, CLONE_NEWNET);
    close(m_previousOfEnteredThread);
    // Makes a repeated leave(), such as the destructor's after an explicit one, do nothing.
    m_previousOfEnteredThread = -1;
}

// Linux allows 15 characters in an interface name and the peer gets one more than `interfaceName`,
// so that may have 14 at most: veth0 becomes veth0p.
bool NetworkNamespace::link(NetworkNamespace &a, const QString &addressA, NetworkNamespace &b,
                            const QString &addressB, const QString &interfaceName)
{
    // Made inside `a` with a temporary peer name (both ends share a namespace
    // at first), then the peer moves to `b` and takes the common name there.
    const QString peer = interfaceName + QStringLiteral("p");
    const QString ip = QStringLiteral("ip");
    // Stops at the first command that fails; what the earlier ones made stays in the namespaces.
    return a.run(ip, {"link", "add", interfaceName, "type", "veth", "peer", "name", peer})
        && a.run(ip, {"link", "set", peer, "netns", b.path()})
        && b.run(ip, {"link", "set", peer, "name", interfaceName})
        && a.run(ip, {"address", "add", addressA, "dev", interfaceName})
        && b.run(ip, {"address", "add", addressB, "dev", interfaceName})
        && a.run(ip, {"link", "set", interfaceName, "up"})
        && b.run(ip, {"link", "set", interfaceName, "up"});
}

// PATH comes first, then the sbin directories, which an ordinary user's PATH often lacks. A name
// found in neither is returned unchanged, so that the failure shows when it is started.
QString NetworkNamespace::executable(const QString &program)
{
    if (program.contains(QLatin1Char('/')))
        return program;
    QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return found.isEmpty() ? program : found;
}

} // namespace quenlark::test
