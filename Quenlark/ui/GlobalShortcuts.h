#pragma once

#include "protocol/Error.h"

#include <QAbstractNativeEventFilter>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace quenlark {

class ControllerModel;
class UserDefaults;

// The system-wide shortcuts of the desktop application. Each of the ten
// names starts with its default combination; what the user records or clears
// is kept in the user defaults, a cleared one as an empty text. On X11 the
// combinations are grabbed on the root window through XCB for the whole run,
// and a press hands its name to Hotkeys::trigger. Elsewhere (Wayland) nothing
// can be grabbed: grabsKeys() is false and the desktop's own shortcut
// settings have to run quenlarkctl.
//
// Lives on the main thread; `controller` and `defaults` must outlive it.
class GlobalShortcuts : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // An object of texts by name, QKeySequence's portable form.
    static inline const QString combinationsKey = QStringLiteral("globalShortcuts");

    GlobalShortcuts(ControllerModel &controller, UserDefaults &defaults, QObject *parent = nullptr);
    ~GlobalShortcuts() override;

    // Whether this session lets an application grab keys (an X11 display).
    bool grabsKeys() const;

    // The name's combination: the recorded one, else the default; empty once cleared.
    QKeySequence combination(const QString &name) const;
    // Keeps the first chord of `combination`; an empty one clears the name.
    // Stored at once and grabbed again; when it cannot be stored, nothing changes.
    Result<void> setCombination(const QString &name, const QKeySequence &combination);
    Result<void> clear(const QString &name) { return setCombination(name, QKeySequence()); }

    // The names whose combination another program holds, in table order;
    // their presses go to it. Known once grabbed, so kept while recording.
    QStringList taken() const { return m_taken; }

    // While a recorder has the focus the keys are let go, so that a grabbed
    // combination can be recorded for another name and sends nothing meanwhile.
    void setRecording(bool recording);

    // The quenlarkctl command line that does what `name` does, with the skip
    // lengths and volume step as stored now; for the desktop's own settings.
    QString commandLine(const QString &name) const;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void combinationChanged(const QString &name);
    void takenChanged();

private:
    class X11Grabs;

    void regrab();

    ControllerModel &m_controller;
    UserDefaults &m_defaults;
    std::unique_ptr<X11Grabs> m_grabs;
    bool m_recording = false;
    QStringList m_taken;
};

} // namespace quenlark
