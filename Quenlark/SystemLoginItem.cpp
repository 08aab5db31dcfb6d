#include "Quenlark/SystemLoginItem.h"

#include "Quenlark/AppIdentifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace quenlark {

namespace {

// The program as one argument of an Exec line: quoted when it holds anything
// the desktop entry format reserves, then with the backslashes of a string
// value doubled.
QString execArgument(const QString &program)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString argument = program;
    const bool quote = std::any_of(program.begin(), program.end(), [](QChar c) { return reserved.contains(c); });
    if (quote) {
        argument.clear();
        for (QChar c : program) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                argument += u'\\';
            argument += c;
        }
        argument = u'"' + argument + u'"';
    }
    return argument.replace(u'\\', QStringLiteral("\\\\"));
}

QString entryText(const QString &program)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Quenlark\n"
                          "Comment=Control the media playing on another computer\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(program));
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
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals > 0 && line.left(equals).trimmed() == "Hidden")
            return line.mid(equals + 1).trimmed() == "true";
    }
    return false;
}

} // namespace

QString SystemLoginItem::installedProgram()
{
    return QStringLiteral(QUENLARK_INSTALLED_PROGRAM);
}

QString SystemLoginItem::standardEntryPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/") + appIdentifier + QStringLiteral(".desktop");
}

SystemLoginItem::SystemLoginItem(QString entryPath, QString program)
    : m_entryPath(std::move(entryPath)), m_program(std::move(program))
{
}

bool SystemLoginItem::isEnabled() const
{
    QFile file(m_entryPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return !isHidden(file);
}

Result<void> SystemLoginItem::registerItem()
{
    const QString folder = QFileInfo(m_entryPath).absolutePath();
    if (!QDir().mkpath(folder))
        return Error(Failure{QStringLiteral("Could not create the folder %1.").arg(folder)});
    QSaveFile file(m_entryPath);
    if (!file.open(QIODevice::WriteOnly))
        return Error(Failure{QStringLiteral("Could not write %1: %2").arg(m_entryPath, file.errorString())});
    file.write(entryText(m_program).toUtf8());
    if (!file.commit())
        return Error(Failure{QStringLiteral("Could not write %1: %2").arg(m_entryPath, file.errorString())});
    return {};
}

Result<void> SystemLoginItem::unregisterItem()
{
    QFile file(m_entryPath);
    if (!file.exists() || file.remove())
        return {};
    return Error(Failure{QStringLiteral("Could not remove %1: %2").arg(m_entryPath, file.errorString())});
}

} // namespace quenlark
