#include "Quenlark/Hotkeys.h"

#include "Quenlark/AppSettings.h"
#include "Quenlark/ControllerModel.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <array>
#include <functional>

namespace quenlark::Hotkeys {

namespace {

struct Shortcut {
    QString name;
    QKeyCombination combination;
    std::function<QString(qint64 shortSeconds, qint64 longSeconds)> label;
    std::function<RemoteCommand(const UserDefaults &)> command;
};

// Control-Option-Command on a Mac keyboard is Ctrl+Alt+Super here.
constexpr Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
constexpr Qt::KeyboardModifiers shiftChord = chord | Qt::ShiftModifier;

// A label that names no skip length.
auto named(const char *label)
{
    return [label](qint64, qint64) { return QCoreApplication::translate("quenlark::Hotkeys", label); };
}

qint64 shortSkip(const UserDefaults &defaults)
{
    return AppSettings::integer(defaults, AppSettings::skipShortSeconds);
}

qint64 longSkip(const UserDefaults &defaults)
{
    return AppSettings::integer(defaults, AppSettings::skipLongSeconds);
}

double volumeStep(const UserDefaults &defaults)
{
    return double(AppSettings::integer(defaults, AppSettings::volumeStepPercent)) / 100;
}

const std::array<Shortcut, 10> &table()
{
    static const std::array<Shortcut, 10> shortcuts{{
        {playPause, chord | Qt::Key_Space, named(QT_TRANSLATE_NOOP("quenlark::Hotkeys", "Play / Pause")),
         [](const UserDefaults &) { return RemoteCommand::togglePlayPause(); }},
        {back10, chord | Qt::Key_Left, [](qint64 s, qint64) { return QCoreApplication::translate("quenlark::Hotkeys", "Back %1 s").arg(s); },
         [](const UserDefaults &d) { return RemoteCommand::skip(-double(shortSkip(d))); }},
        {forward10, chord | Qt::Key_Right, [](qint64 s, qint64) { return QCoreApplication::translate("quenlark::Hotkeys", "Forward %1 s").arg(s); },
         [](const UserDefaults &d) { return RemoteCommand::skip(double(shortSkip(d))); }},
        {back20, shiftChord | Qt::Key_Left, [](qint64, qint64 l) { return QCoreApplication::translate("quenlark::Hotkeys", "Back %1 s").arg(l); },
         [](const UserDefaults &d) { return RemoteCommand::skip(-double(longSkip(d))); }},
        {forward20, shiftChord | Qt::Key_Right, [](qint64, qint64 l) { return QCoreApplication::translate("quenlark::Hotkeys", "Forward %1 s").arg(l); },
         [](const UserDefaults &d) { return RemoteCommand::skip(double(longSkip(d))); }},
        {stop, chord | Qt::Key_S, named(QT_TRANSLATE_NOOP("quenlark::Hotkeys", "Stop")),
         [](const UserDefaults &) { return RemoteCommand::stop(); }},
        {previous, chord | Qt::Key_Comma, named(QT_TRANSLATE_NOOP("quenlark::Hotkeys", "Previous")),
         [](const UserDefaults &) { return RemoteCommand::previous(); }},
        {next, chord | Qt::Key_Period, named(QT_TRANSLATE_NOOP("quenlark::Hotkeys", "Next")),
         [](const UserDefaults &) { return RemoteCommand::next(); }},
        {volumeUp, chord | Qt::Key_Up, named(QT_TRANSLATE_NOOP("quenlark::Hotkeys", "Volume up")),
         [](const UserDefaults &d) { return RemoteCommand::adjustVolume(volumeStep(d)); }},
        {volumeDown, chord | Qt::Key_Down, named(QT_TRANSLATE_NOOP("quenlark::Hotkeys", "Volume down")),
         [](const UserDefaults &d) { return RemoteCommand::adjustVolume(-volumeStep(d)); }},
    }};
    return shortcuts;
}

const Shortcut *find(const QString &name)
{
    for (const Shortcut &shortcut : table())
        if (shortcut.name == name)
            return &shortcut;
    return nullptr;
}

} // namespace

QStringList names()
{
    QStringList names;
    for (const Shortcut &shortcut : table())
        names.append(shortcut.name);
    return names;
}

QKeySequence defaultCombination(const QString &name)
{
    const Shortcut *shortcut = find(name);
    return shortcut ? QKeySequence(shortcut->combination) : QKeySequence();
}

QList<Listing> all(qint64 shortSeconds, qint64 longSeconds)
{
    QList<Listing> listed;
    for (const Shortcut &shortcut : table())
        listed.append({shortcut.name, shortcut.label(shortSeconds, longSeconds)});
    return listed;
}

std::optional<RemoteCommand> command(const QString &name, const UserDefaults &defaults)
{
    const Shortcut *shortcut = find(name);
    if (!shortcut)
        return std::nullopt;
    return shortcut->command(defaults);
}

void trigger(const QString &name, ControllerModel &controller, const UserDefaults &defaults)
{
    QMetaObject::invokeMethod(
        &controller,
        [name, &controller, &defaults] {
            if (const std::optional<RemoteCommand> pressed = command(name, defaults))
                controller.send(*pressed);
        },
        Qt::QueuedConnection);
}

} // namespace quenlark::Hotkeys
