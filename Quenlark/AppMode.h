#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace quenlark {

// What this computer runs: the controller role, the receiver role, or both.
// Stored and compared by its raw text.
enum class AppMode { controller, receiver, both };

namespace AppModes {

// In the order the Modes tab lists them.
inline const QList<AppMode> all{AppMode::controller, AppMode::receiver, AppMode::both};

QString rawValue(AppMode mode);
// Only the exact lower-case raw texts make a mode.
std::optional<AppMode> fromRaw(const QString &raw);

QString title(AppMode mode);
// Shown under the mode picker.
QString description(AppMode mode);

inline bool isController(AppMode mode) { return mode != AppMode::receiver; }
inline bool isReceiver(AppMode mode) { return mode != AppMode::controller; }

} // namespace AppModes

} // namespace quenlark
