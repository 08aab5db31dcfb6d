#pragma once

#include "protocol/RemoteCommand.h"

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quenlark {

class ControllerModel;
class UserDefaults;

// The ten system-wide shortcuts: their names, default combinations, labels
// and the command each sends. Stateless; the desktop application grabs the
// keys and calls trigger() on a press.
namespace Hotkeys {

inline const QString playPause = QStringLiteral("playPause");
inline const QString back10 = QStringLiteral("back10");
inline const QString forward10 = QStringLiteral("forward10");
inline const QString back20 = QStringLiteral("back20");
inline const QString forward20 = QStringLiteral("forward20");
inline const QString stop = QStringLiteral("stop");
inline const QString previous = QStringLiteral("previous");
inline const QString next = QStringLiteral("next");
inline const QString volumeUp = QStringLiteral("volumeUp");
inline const QString volumeDown = QStringLiteral("volumeDown");

// A shortcut as the Shortcuts tab lists it.
struct Listing {
    QString name;
    QString label;
    friend bool operator==(const Listing &, const Listing &) = default;
};

// The ten names in listing order. The skip names stay whatever the lengths.
QStringList names();

// Ctrl+Alt+Super with the key, Shift too for the long skips; empty for an
// unknown name.
QKeySequence defaultCombination(const QString &name);

// The ten shortcuts in order, labelled with these skip lengths in seconds.
QList<Listing> all(qint64 shortSeconds, qint64 longSeconds);

// What a press of `name` sends, with the skip lengths and the volume step
// as stored now; none for an unknown name.
std::optional<RemoteCommand> command(const QString &name, const UserDefaults &defaults);

// A press of `name`: on the controller's thread, the command is built from
// the settings of that moment and handed to ControllerModel::send, which
// drops it unless connected. May be called from any thread; `defaults`
// must outlive the controller.
void trigger(const QString &name, ControllerModel &controller, const UserDefaults &defaults);

} // namespace Hotkeys

} // namespace quenlark
