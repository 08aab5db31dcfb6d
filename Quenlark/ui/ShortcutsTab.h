#pragma once

#include "Quenlark/UserCommand.h"

#include <QMap>
#include <QString>
#include <QWidget>

class QGridLayout;
class QLabel;
class QPushButton;

namespace quenlark {

class GlobalShortcuts;
class ShortcutRecorder;
class UserDefaults;

// One row per global shortcut, titled with the current skip lengths. Where
// keys can be grabbed, each row records its combination and clears it; where
// they cannot (Wayland), each row shows the quenlarkctl command to bind in the
// desktop's own keyboard settings.
class ShortcutsTab : public QWidget {
    Q_OBJECT
public:
    static inline const QString noGrabsText = QString::fromUtf8(QT_TRANSLATE_NOOP("quenlark::ShortcutsTab",
        "This session does not let applications take system-wide shortcuts (Wayland). Bind these commands to "
        "keys in your desktop's keyboard shortcut settings instead."));
    static inline const QString xwaylandText = QString::fromUtf8(QT_TRANSLATE_NOOP("quenlark::ShortcutsTab",
        "Quenlark runs through Xwayland here: these keys work only while an X11 window has the focus. For keys "
        "that work everywhere, bind these commands in your desktop's keyboard shortcut settings."));

    // The X server the application reaches: its own, or Xwayland inside a
    // Wayland session.
    enum class Session { x11, xwayland };

    // The references must outlive the tab. Under Xwayland the rows show both
    // the recorder and the command, with a note that grabs reach only X11
    // windows.
    ShortcutsTab(GlobalShortcuts &shortcuts, UserDefaults &defaults, QWidget *parent = nullptr,
                 Session session = runsUnderXwayland() ? Session::xwayland : Session::x11);
    // An X11 connection inside a Wayland session.
    static bool runsUnderXwayland();
    ~ShortcutsTab() override;

protected:
    // A focused recorder lets the global keys go until it loses the focus.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QGridLayout *createRows(QWidget *box, bool grabs, bool commands);
    ShortcutRecorder *createRecorder(UserCommand command, QWidget *box);
    QPushButton *createClearButton(UserCommand command, QWidget *box);
    QLabel *createCommandLine(UserCommand command, QWidget *box);
    void showTitles();
    void showTaken();
    void record(UserCommand command);

    GlobalShortcuts &m_shortcuts;
    UserDefaults &m_defaults;
    QMap<UserCommand, QLabel *> m_titles;
    QMap<UserCommand, ShortcutRecorder *> m_recorders;
    QMap<UserCommand, QPushButton *> m_clearButtons;
    QMap<UserCommand, QLabel *> m_commandLines;
    // Names the shortcuts whose keys another program holds; hidden when none.
    QLabel *m_takenNotice;
    QLabel *m_error;
};

} // namespace quenlark
