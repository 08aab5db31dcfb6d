#include "receiver/ApplicationProcesses.h"

#include "desktop/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace quenlark {

namespace {

// The words of a desktop entry's Exec value, with its double quotes and
// backslash escapes removed.
QStringList execWords(const QString &exec)
{
    // `"/opt/My App/run" --new` becomes `/opt/My App/run` and `--new`: the space inside the quotes
    // does not end the word. `inWord` is kept apart from `word` so that an empty pair of quotes
    // still counts as a word.
    QStringList words;
    QString word;
    bool quoted = false;
    bool inWord = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            inWord = true;
        } else if (c == QLatin1Char('\\') && quoted && i + 1 < exec.size()) {
            // Takes the character after the backslash literally, so an escaped quote does not
            // close the quoted part.
            word += exec[++i];
        } else if (c.isSpace() && !quoted) {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.append(word);
    return words;
}

// The program that a desktop entry starts, from its [Desktop Entry] group.
QString entryProgram(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QString exec;
    QString tryExec;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header switches reading off, so the Exec of a desktop action does
            // not replace the main one.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Exec"))
            exec = value;
        else if (key == QLatin1String("TryExec"))
            tryExec = value;
    }
    // TryExec names a program without arguments, so it is not split into words.
    if (!tryExec.isEmpty())
        return tryExec;

    QStringList words = execWords(exec);
    // `env LANG=C /usr/bin/mpv %U` loses `env` and then `LANG=C`, leaving `/usr/bin/mpv`.
    if (!words.isEmpty() && QFileInfo(words.first()).fileName() == QLatin1String("env")) {
        words.removeFirst();
        while (!words.isEmpty() && words.first().contains(QLatin1Char('=')))
            words.removeFirst();
    }
    return words.isEmpty() ? QString() : words.first();
}

QString argv0(const QString &processDirectory)
{
    QFile file(processDirectory + QStringLiteral("/cmdline"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The kernel separates the arguments with NUL bytes. A process without a command line, such as
    // a kernel thread, yields an empty name.
    const QByteArray first = file.read(4096).split('\0').value(0);
    return QFileInfo(QString::fromLocal8Bit(first)).fileName();
}

} // namespace

QStringList ApplicationProcesses::programNames(const QString &bundleIdentifier)
{
    QStringList names{bundleIdentifier};
    // An id that could leave the applications folders names no entry.
    if (bundleIdentifier.contains(QLatin1Char('/')) || bundleIdentifier.contains(QChar(0)))
        return names;
    for (const QString &directory : DesktopEntry::dataDirectories()) {
        const QString entry = directory + QStringLiteral("/applications/") + bundleIdentifier + QStringLiteral(".desktop");
        if (!QFileInfo::exists(entry))
            continue;
        const QString program = QFileInfo(entryProgram(entry)).fileName();
        if (!program.isEmpty() && !names.contains(program))
            names.append(program);
        // The first directory that has the entry decides, even when no program could be read from
        // it.
        break;
    }
    return names;
}

QList<std::int64_t> ApplicationProcesses::of(const QString &bundleIdentifier)
{
    // An empty id would become an accepted name and match processes whose command line is empty.
    if (bundleIdentifier.isEmpty())
        return {};
    const QStringList names = programNames(bundleIdentifier);
    QList<std::int64_t> pids;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const std::int64_t pid = entry.toLongLong(&isPid);
        // /proc also holds directories that are not processes, such as `sys`.
        if (!isPid)
            continue;
        const QString directory = proc.filePath(entry);
        const QString executable = QFileInfo(QFile::symLinkTarget(directory + QStringLiteral("/exe"))).fileName();
        if (names.contains(argv0(directory)) || (!executable.isEmpty() && names.contains(executable)))
            pids.append(pid);
    }
    // The directory listing is ordered as text, where 10 comes before 9.
    std::sort(pids.begin(), pids.end());
    return pids;
}

} // namespace quenlark
