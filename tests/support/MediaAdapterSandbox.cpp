/*
 * Gives media tests a session of their own: a temporary directory, a dbus-daemon with its socket
 * there, tagged audio files made by sox, and mpv processes on that bus. start() changes this
 * process's environment, and since children copy it when they are launched, whatever is started
 * afterwards lands in the sandbox. Each such change first passes through remember(), whose saved
 * values the destructor writes back after the players and the bus are gone. The temporary
 * directory is a member, so it is removed only after that.
 */
#include "support/MediaAdapterSandbox.h"

#include "support/StartFailure.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>

#include <optional>

namespace quenlark::test {

MediaAdapterSandbox::MediaAdapterSandbox()
    : m_root(QDir::tempPath() + QStringLiteral("/quenlark-media-adapter-XXXXXX"))
{
}

std::unique_ptr<MediaAdapterSandbox> MediaAdapterSandbox::start(QString *why)
{
    // An early return destroys this object, and its destructor then puts back the variables
    // changed up to that point.
    std::unique_ptr<MediaAdapterSandbox> sandbox(new MediaAdapterSandbox);
    const QTemporaryDir &root = sandbox->m_root;
    if (!root.isValid())
        return startFailure(why, QStringLiteral("no temporary directory"));
    const QString runtime = root.filePath(QStringLiteral("run"));
    const QString home = root.filePath(QStringLiteral("home"));
    QDir().mkpath(runtime);
    QDir().mkpath(home);
    // XDG_RUNTIME_DIR is expected to be accessible to its owner alone (mode 700).
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // These are set before the daemon starts, so that it and any service it launches inherit the
    // private directories too.
    sandbox->setEnvironment("HOME", home);
    sandbox->setEnvironment("XDG_RUNTIME_DIR", runtime);
    sandbox->setEnvironment("XDG_CACHE_HOME", root.filePath(QStringLiteral("cache")));
    sandbox->setEnvironment("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")));

    const QString address = QStringLiteral("unix:path=") + root.filePath(QStringLiteral("bus"));
    QProcess &bus = sandbox->m_bus;
    bus.setStandardErrorFile(QProcess::nullDevice());
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                              QStringLiteral("--nopidfile"), QStringLiteral("--address=") + address,
                                              QStringLiteral("--print-address=1")});
    // The daemon prints its address once it accepts connections.
    if (!bus.waitForStarted(10'000))
        return startFailure(why, QStringLiteral("dbus-daemon did not start: ") + bus.errorString());
    QByteArray output;
    waitForOutput(bus, "\n", &output);
    // The first printed line is used instead of `address`, because the daemon adds its guid to the
    // address it was given. The result of the wait is not looked at: an empty line is what counts
    // as failure.
    const QString printed = QString::fromUtf8(output.left(output.indexOf('\n'))).trimmed();
    if (printed.isEmpty())
        return startFailure(why, QStringLiteral("dbus-daemon printed no address"));
    sandbox->m_busAddress = printed;
    sandbox->setEnvironment("DBUS_SESSION_BUS_ADDRESS", printed);
    return sandbox;
}

MediaAdapterSandbox::~MediaAdapterSandbox()
{
    // Players go before the bus, so none of them sees its bus disappear while it still runs.
    for (auto &player : m_players) {
        player->kill();
        player->waitForFinished();
    }
    m_bus.terminate();
    if (!m_bus.waitForFinished(5'000)) {
        m_bus.kill();
        m_bus.waitForFinished();
    }
    // An absent value means that the variable did not exist before. A variable that was set but
    // empty comes back as empty, not as unset.
    for (auto it = m_savedEnvironment.cbegin(); it != m_savedEnvironment.cend(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
}

// Each `name` has its own folder below music/, so covers of different tones do not mix; using a
// name again overwrites its tone.
QString MediaAdapterSandbox::makeTone(const QString &name, const QString &title, const QString &artist, int seconds,
                                      const QByteArray &cover)
{
    const QString folder = m_root.filePath(QStringLiteral("music/") + name);
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/tone.ogg");
    QProcess sox;
    sox.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // `-n` means no input file: the synth effect generates the samples, 8000 per second in one
    // channel. `--comment` replaces sox's default comment and `--add-comment` appends the second
    // tag to it.
    sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"),
                                      QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("--comment"),
                                      QStringLiteral("TITLE=") + title, QStringLiteral("--add-comment"),
                                      QStringLiteral("ARTIST=") + artist, file, QStringLiteral("synth"),
                                      QString::number(seconds), QStringLiteral("sine"), QStringLiteral("440")});
    // A sox that is not installed also ends here, since waitForFinished() is false for a process
    // that never started.
    if (!sox.waitForFinished(60'000) || sox.exitStatus() != QProcess::NormalExit || sox.exitCode() != 0)
        return {};
    if (!cover.isEmpty()) {
        QFile image(folder + QStringLiteral("/cover.png"));
        if (!image.open(QIODevice::WriteOnly) || image.write(cover) != cover.size())
            return {};
    }
    return file;
}

qint64 MediaAdapterSandbox::startPlayer(const QStringList &files, const QStringList &options)
{
    auto player = std::make_unique<QProcess>();
    player->setStandardOutputFile(QProcess::nullDevice());
    player->setStandardErrorFile(QProcess::nullDevice());
    // `options` follow the fixed ones, and mpv lets the later of two settings win, so a caller can
    // override these defaults. With `--idle=no` mpv quits after the last file.
    player->start(QStringLiteral("mpv"), QStringList{QStringLiteral("--ao=null"), QStringLiteral("--no-video"),
                                                     QStringLiteral("--idle=no"), QStringLiteral("--no-terminal")}
                                             + options + files);
    if (!player->waitForStarted(10'000))
        return 0;
    // The id has to be read while the process runs; QProcess reports 0 once it has seen the exit.
    const qint64 pid = player->processId();
    m_players.push_back(std::move(player));
    return pid;
}

// An unknown id is ignored. So is that of a player whose exit Qt has already noticed, because its
// processId() is then 0; such an entry stays in the list until the destructor.
void MediaAdapterSandbox::stopPlayer(qint64 pid)
{
    for (auto it = m_players.begin(); it != m_players.end(); ++it) {
        if ((*it)->processId() == pid) {
            (*it)->terminate();
            if (!(*it)->waitForFinished(5'000)) {
                (*it)->kill();
                (*it)->waitForFinished();
            }
            // Erasing invalidates `it`, so the loop must end here.
            m_players.erase(it);
            return;
        }
    }
}

// Keeps only the state before the first change. If HOME is /root, then becomes A and later B, the
// saved value is still /root.
void MediaAdapterSandbox::remember(const char *name)
{
    if (m_savedEnvironment.contains(name))
        return;
    // qgetenv() returns an empty array both for an unset and for an empty variable, so the two are
    // told apart here.
    m_savedEnvironment.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
}

void MediaAdapterSandbox::setEnvironment(const char *name, const QString &value)
{
    // Has to come before qputenv(), or the new value would be saved as the old one.
    remember(name);
    qputenv(name, value.toUtf8());
}

void MediaAdapterSandbox::unsetEnvironment(const char *name)
{
    remember(name);
    qunsetenv(name);
}

} // namespace quenlark::test
