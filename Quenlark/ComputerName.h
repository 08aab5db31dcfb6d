#pragma once

#include <QByteArray>
#include <QString>

namespace quenlark {

// The name this computer shows to people, under which the receiver is
// advertised: the "pretty" host name the desktop's settings edit, else the
// host name, else "Computer".
class ComputerName {
public:
    ComputerName() = delete;

    static inline const QString fallback = QStringLiteral("Computer");

    // From /etc/machine-info and the system's host name.
    static QString current();

    // PRETTY_HOSTNAME from `machineInfo` (the file's contents, environment-file
    // syntax: KEY=VALUE lines, shell quoting, # comments), else `hostName`,
    // else the fallback. Blank names count as none.
    static QString from(const QByteArray &machineInfo, const QString &hostName);
};

} // namespace quenlark
