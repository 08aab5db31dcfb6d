#include "Quenlark/ComputerName.h"

#include <QFile>
#include <QList>
#include <QSysInfo>

#include <optional>

namespace quenlark {

namespace {

// Small enough to hold any real machine-info file; a larger one is no such file.
constexpr qint64 machineInfoLimit = 64 * 1024;

// One value in environment-file syntax: double quotes keep everything but
// the escapes \" \\ \$ \`; single quotes keep everything; unquoted, a
// backslash keeps the next character. Quoted and unquoted parts may follow
// each other, as in a shell.
QByteArray unquoted(const QByteArray &raw)
{
    QByteArray value;
    char quote = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                value += c;
        } else if (quote == '"') {
            if (c == '"')
                quote = 0;
            else if (c == '\\' && i + 1 < raw.size() && QByteArray("\"\\$`").contains(raw[i + 1]))
                value += raw[++i];
            else
                value += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '\\' && i + 1 < raw.size()) {
            value += raw[++i];
        } else {
            value += c;
        }
    }
    return value;
}

std::optional<QString> prettyHostName(const QByteArray &machineInfo)
{
    std::optional<QString> found;
    const QList<QByteArray> lines = machineInfo.split('\n');
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#') || trimmed.startsWith(';'))
            continue;
        const qsizetype equals = trimmed.indexOf('=');
        if (equals < 0 || trimmed.left(equals).trimmed() != "PRETTY_HOSTNAME")
            continue;
        // A later assignment overrides an earlier one.
        found = QString::fromUtf8(unquoted(trimmed.mid(equals + 1).trimmed())).trimmed();
    }
    return found;
}

} // namespace

QString ComputerName::current()
{
    QByteArray machineInfo;
    QFile file(QStringLiteral("/etc/machine-info"));
    if (file.open(QIODevice::ReadOnly))
        machineInfo = file.read(machineInfoLimit);
    return from(machineInfo, QSysInfo::machineHostName());
}

QString ComputerName::from(const QByteArray &machineInfo, const QString &hostName)
{
    if (const std::optional<QString> pretty = prettyHostName(machineInfo); pretty && !pretty->isEmpty())
        return *pretty;
    if (const QString host = hostName.trimmed(); !host.isEmpty())
        return host;
    return fallback;
}

} // namespace quenlark
