#pragma once

#include "Quenlark/UserCommand.h"
#include "protocol/Error.h"

#include <QAbstractNativeEventFilter>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace quenlark {

class ControllerModel;
class UserDefaults;

// The system-wide shortcuts of the desktop application. Each of the
// Hotkeys' commands starts with its default combination; what the user
// records or clears is kept in the user defaults under the command's name, a
// cleared one as an empty text. On X11 the combinations are grabbed on the
// root window through XCB for the whole run, and a press hands its command to
// Hotkeys::trigger. Elsewhere (Wayland) nothing
// can be grabbed: grabsKeys() is false and the desktop's own shortcut
// settings have to run quenlarkctl.
//
// Lives on the main thread; `controller` and `defaults` must outlive it.
class GlobalShortcuts : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // An object of texts by command name, QKeySequence's portable form.
    static inline const QString combinationsKey = QStringLiteral("globalShortcuts");

    GlobalShortcuts(ControllerModel &controller, UserDefaults &defaults, QObject *parent = nullptr);
    ~GlobalShortcuts() override;

    // Whether this session lets an application grab keys (an X11 display).
    bool grabsKeys() const;

    // The command's combination: the recorded one, else the default; empty once cleared.
    QKeySequence combination(UserCommand command) const;
    // Keeps the first chord of `combination`; an empty one clears the command's.
    // Stored at once and grabbed again; when it cannot be stored, nothing changes.
    Result<void> setCombination(UserCommand command, const QKeySequence &combination);
    Result<void> clear(UserCommand command) { return setCombination(command, QKeySequence()); }

    // The commands whose combination another program holds, in listing order;
    // their presses go to it. Known once grabbed, so kept while recording.
    QList<UserCommand> taken() const { return m_taken; }

    // While a recorder has the focus the keys are let go, so that a grabbed
    // combination can be recorded for another name and sends nothing meanwhile.
    void setRecording(bool recording);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void combinationChanged(quenlark::UserCommand command);
    void takenChanged();

private:
    class X11Grabs;

    void regrab();

    ControllerModel &m_controller;
    UserDefaults &m_defaults;
    std::unique_ptr<X11Grabs> m_grabs;
    bool m_recording = false;
    QList<UserCommand> m_taken;
};

} // namespace quenlark
