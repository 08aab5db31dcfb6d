/*
 * Tests how an application identifier leads to program names, through its desktop entry, and from
 * there to process ids. A scope object redirects the XDG data folders to a temporary directory, so
 * entries installed on the machine can't influence the outcome. The name tests compare lists for
 * different Exec and TryExec lines. The process test uses the running test program as the one
 * process that surely exists.
 */
#include "receiver/ApplicationProcesses.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace quenlark;

namespace {

// Points the XDG applications folders at a private directory for the scope.
class PrivateApplications {
public:
    // The initialisers read the old values before the body overwrites them. The system folder is
    // set to a path that does not exist, so only the private folder can supply entries.
    PrivateApplications()
        : m_home(qgetenv("XDG_DATA_HOME")), m_dirs(qgetenv("XDG_DATA_DIRS"))
    {
        QDir(m_root.path()).mkpath(QStringLiteral("applications"));
        qputenv("XDG_DATA_HOME", m_root.path().toUtf8());
        qputenv("XDG_DATA_DIRS", (m_root.path() + QStringLiteral("/none")).toUtf8());
    }
    ~PrivateApplications()
    {
        qputenv("XDG_DATA_HOME", m_home);
        qputenv("XDG_DATA_DIRS", m_dirs);
    }

    void add(const QString &id, const QByteArray &contents)
    {
        QFile file(m_root.path() + QStringLiteral("/applications/") + id + QStringLiteral(".desktop"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The text is on disk once add() returns, because QFile flushes and closes in its
        // destructor; the lookup that follows can read it.
        file.write(contents);
    }

private:
    QTemporaryDir m_root;
    QByteArray m_home;
    QByteArray m_dirs;
};

} // namespace

TEST(ApplicationProcesses, NamesTheProgramOfTheDesktopEntry)
{
    struct Case {
        const char *name;
        QByteArray entry; // empty: no entry
        QStringList names;
    };
    // The identifier itself comes first in each expected list, and a program found in the entry
    // follows it. In "env GDK_BACKEND=x11 LANG=C player %U" the word env and the two assignments
    // are skipped, which leaves "player".
    const Case cases[] = {
        {"no entry: the id alone", {}, {"org.example.Player"}},
        {"the first word of Exec, as a base name",
         "[Desktop Entry]\nName=Player\nExec=/opt/player/bin/player --fullscreen %U\n",
         {"org.example.Player", "player"}},
        {"TryExec before Exec", "[Desktop Entry]\nTryExec=player-bin\nExec=player-launcher %F\n",
         {"org.example.Player", "player-bin"}},
        {"a quoted program with a space", "[Desktop Entry]\nExec=\"/opt/My Player/run\" %u\n",
         {"org.example.Player", "run"}},
        {"past env and its assignments", "[Desktop Entry]\nExec=env GDK_BACKEND=x11 LANG=C player %U\n",
         {"org.example.Player", "player"}},
        {"only the main group counts",
         "[Desktop Action Pause]\nExec=player-remote --pause\n[Desktop Entry]\nExec=player\n",
         {"org.example.Player", "player"}},
        {"an entry without Exec", "[Desktop Entry]\nName=Player\n", {"org.example.Player"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so an entry written for one case is gone before the next, and
        // the "no entry" cases really find none.
        PrivateApplications applications;
        if (!c.entry.isEmpty())
            applications.add(QStringLiteral("org.example.Player"), c.entry);
        EXPECT_EQ(ApplicationProcesses::programNames(QStringLiteral("org.example.Player")), c.names);
    }
}

TEST(ApplicationProcesses, FindsARunningProgramByIdOrThroughItsEntry)
{
    PrivateApplications applications;
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // This identifier is not the name of a program, so the process can be found only by reading
    // Exec, taking the base name of the full path and leaving out the flag.
    applications.add(QStringLiteral("org.quenlark.UnitTests"),
                     "[Desktop Entry]\nExec=" + QCoreApplication::applicationFilePath().toUtf8() + " --flag\n");
    const std::int64_t self = QCoreApplication::applicationPid();

    // Here the identifier equals the program name and no entry exists for it, so it must match
    // directly. contains() is used because other copies of the same program may be running.
    EXPECT_TRUE(ApplicationProcesses::of(program).contains(self));
    EXPECT_TRUE(ApplicationProcesses::of(QStringLiteral("org.quenlark.UnitTests")).contains(self));
    EXPECT_TRUE(ApplicationProcesses::of(QStringLiteral("org.quenlark.NotInstalled")).isEmpty());
    // An empty identifier must match no process at all, rather than act as a pattern that fits
    // everything.
    EXPECT_TRUE(ApplicationProcesses::of(QString()).isEmpty());
}
