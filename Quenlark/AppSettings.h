#pragma once

#include <QString>

namespace quenlark {

class UserDefaults;

// The preferences the application itself keeps, read at the moment they are
// needed: nothing is cached, so a value the settings window writes applies to
// the next read.
namespace AppSettings {

inline const QString appModeKey = QStringLiteral("appMode");
inline const QString lastReceiverNameKey = QStringLiteral("lastReceiverName");
inline const QString autoConnectKey = QStringLiteral("autoConnect");
inline const QString ignoredAppsKey = QStringLiteral("ignoredApps");
inline const QString fallbackAppKey = QStringLiteral("fallbackApp");

// An integer preference with its default and the closed range it is read in.
struct IntegerSetting {
    QString key;
    qint64 defaultValue;
    qint64 minimum;
    qint64 maximum;
};

inline const IntegerSetting volumeStepPercent{QStringLiteral("volumeStepPercent"), 5, 1, 25};
inline const IntegerSetting skipShortSeconds{QStringLiteral("skipShortSeconds"), 10, 1, 600};
inline const IntegerSetting skipLongSeconds{QStringLiteral("skipLongSeconds"), 20, 1, 600};
// The receiver's TCP port: chosen by the system at the first start (0), then
// kept, so that firewall rules and controllers' addresses stay true.
inline const IntegerSetting receiverPort{QStringLiteral("receiverPort"), 0, 0, 65535};

// The stored boolean, true when missing or not a boolean.
bool autoConnect(const UserDefaults &defaults);

// The stored integer, else `defaultValue`, clamped into minimum…maximum.
qint64 integer(const UserDefaults &defaults, const QString &key, qint64 defaultValue, qint64 minimum,
               qint64 maximum);
qint64 integer(const UserDefaults &defaults, const IntegerSetting &setting);

} // namespace AppSettings

} // namespace quenlark
