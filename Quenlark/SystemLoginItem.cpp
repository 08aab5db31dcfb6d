/*
 * Turns start at login on and off by writing and deleting one desktop entry file. registerItem()
 * refuses a program in a build folder, reads the template, has entryText() put the program in its
 * Exec line and saves the result; unregisterItem() deletes the file and isEnabled() reads it. Only
 * the three paths are kept in memory, so each query sees what other programs have changed on disk.
 */
#include "Quenlark/SystemLoginItem.h"

#include "Quenlark/AppIdentifier.h"
#include "Quenlark/XdgFolders.h"
#include "desktop/ResourcePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <optional>

namespace quenlark {

namespace {

// The program as one argument of an Exec line: quoted when it holds anything
// the desktop entry format reserves, then with the backslashes of a string
// value doubled.
QString execArgument(const QString &program)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString argument = program;
    // A path without reserved characters is returned as it is: the backslash is reserved too, so
    // the doubling at the end then finds nothing.
    const bool quote = std::any_of(program.begin(), program.end(), [](QChar c) { return reserved.contains(c); });
    if (quote) {
        argument.clear();
        for (QChar c : program) {
            // These four stay special inside double quotes and need a backslash of their own.
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                argument += u'\\';
            argument += c;
        }
        argument = u'"' + argument + u'"';
    }
    // Doubling comes last so that it also covers the backslashes just added: /opt/a$b becomes
    // "/opt/a\$b" and then "/opt/a\\$b".
    return argument.replace(u'\\', QStringLiteral("\\\\"));
}

// The key of a trimmed "key=value" line; empty for any other line.
QByteArray keyOf(const QByteArray &line)
{
    const qsizetype equals = line.indexOf('=');
    // Trimmed again for spaces before the sign: "Exec = a" gives Exec, while "=a" gives an empty
    // key.
    return equals > 0 ? line.left(equals).trimmed() : QByteArray();
}

// The template with the value of its main group's Exec line replaced by the
// program; absent when there is no such line.
std::optional<QByteArray> entryText(const QByteArray &templateText, const QString &program)
{
    QList<QByteArray> lines = templateText.split('\n');
    bool inMainGroup = false;
    bool execSet = false;
    for (QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        // Each bracketed line opens a new group, so an Exec line that belongs to an action group
        // further down is left alone.
        if (trimmed.startsWith('[')) {
            inMainGroup = trimmed == "[Desktop Entry]";
            continue;
        }
        if (inMainGroup && keyOf(trimmed) == "Exec") {
            // The whole line is replaced, including any arguments the template gave after its
            // program.
            line = "Exec=" + execArgument(program).toUtf8();
            execSet = true;
        }
    }
    if (!execSet)
        return std::nullopt;
    return lines.join('\n');
}

// Hidden=true in the [Desktop Entry] group means the entry is switched off.
bool isHidden(QFile &file)
{
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        // The first Hidden line of the group decides, and only the exact word counts: "Hidden =
        // true" hides the entry, "Hidden=True" and "Hidden=1" do not.
        if (inMainGroup && keyOf(line) == "Hidden")
            return line.mid(line.indexOf('=') + 1).trimmed() == "true";
    }
    return false;
}

} // namespace

QString SystemLoginItem::runningProgram()
{
    // The executable itself, not a link that led to it, which may go.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // The canonical path is empty when the link cannot be resolved, for instance without a mounted
    // /proc.
    return program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
}

bool SystemLoginItem::inBuildFolder(const QString &program)
{
    const QDir folder = QFileInfo(program).absoluteDir();
    // For /src/build/app/program, a cache file in /src/build/app or /src/build counts, one in /src
    // does not.
    return folder.exists(QStringLiteral("CMakeCache.txt")) || folder.exists(QStringLiteral("../CMakeCache.txt"));
}

QString SystemLoginItem::standardEntryPath()
{
    return XdgFolders::configHome() + QStringLiteral("/autostart/") + appIdentifier + QStringLiteral(".desktop");
}

QString SystemLoginItem::standardTemplatePath()
{
    const std::optional<QString> resources = ResourcePaths::resourcesFolder();
    // registerItem() reports the empty path as an error of its own.
    if (!resources)
        return {};
    return *resources + QStringLiteral("/autostart/") + appIdentifier + QStringLiteral(".desktop");
}

SystemLoginItem::SystemLoginItem(QString entryPath, QString program, QString templatePath)
    : m_entryPath(std::move(entryPath)), m_program(std::move(program)), m_templatePath(std::move(templatePath))
{
}

bool SystemLoginItem::isEnabled() const
{
    QFile file(m_entryPath);
    // An entry that exists but cannot be opened counts as disabled, just like a missing one.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return !isHidden(file);
}

Result<void> SystemLoginItem::registerItem()
{
    if (inBuildFolder(m_program))
        return Error(Failure{QCoreApplication::translate("quenlark::SystemLoginItem", qUtf8Printable(notInstalledText)).arg(QFileInfo(m_program).absolutePath())});
    if (m_templatePath.isEmpty())
        return Error(
            Failure{QCoreApplication::translate("quenlark::SystemLoginItem", "Could not find the resources folder, which holds the autostart template.")});
    QFile templateFile(m_templatePath);
    if (!templateFile.open(QIODevice::ReadOnly))
        return Error(Failure{QCoreApplication::translate("quenlark::SystemLoginItem", "Could not read the autostart template %1: %2")
                                 .arg(m_templatePath, templateFile.errorString())});
    // The new text is complete in memory before the disk is touched, so a bad template neither
    // creates the folder nor disturbs an existing entry.
    const std::optional<QByteArray> entry = entryText(templateFile.readAll(), m_program);
    if (!entry)
        return Error(Failure{QCoreApplication::translate("quenlark::SystemLoginItem", "The autostart template %1 has no Exec line.").arg(m_templatePath)});

    const QString folder = QFileInfo(m_entryPath).absolutePath();
    // Succeeds as well when the folder is already there.
    if (!QDir().mkpath(folder))
        return Error(Failure{QCoreApplication::translate("quenlark::SystemLoginItem", "Could not create the folder %1.").arg(folder)});
    QSaveFile file(m_entryPath);
    if (!file.open(QIODevice::WriteOnly))
        return Error(Failure{QCoreApplication::translate("quenlark::SystemLoginItem", "Could not write %1: %2").arg(m_entryPath, file.errorString())});
    file.write(*entry);
    // QSaveFile writes to a temporary file and renames it here. It remembers a failed write and
    // then refuses to commit, which is why the result of write() is not checked above; the old
    // entry stays in place on failure.
    if (!file.commit())
        return Error(Failure{QCoreApplication::translate("quenlark::SystemLoginItem", "Could not write %1: %2").arg(m_entryPath, file.errorString())});
    return {};
}

Result<void> SystemLoginItem::unregisterItem()
{
    QFile file(m_entryPath);
    // Existence is tested first because remove() fails on a missing file, which would make a
    // second call an error.
    if (!file.exists() || file.remove())
        return {};
    return Error(Failure{QCoreApplication::translate("quenlark::SystemLoginItem", "Could not remove %1: %2").arg(m_entryPath, file.errorString())});
}

} // namespace quenlark
