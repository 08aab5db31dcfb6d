#pragma once

#include "Quenlark/SettingsTab.h"
#include "Quenlark/ui/IgnoredAppsSection.h"

#include <QWidget>

class QTabWidget;

namespace quenlark {

class AppModel;
class AppUpdates;
class GlobalShortcuts;
class ModesTab;
class PlexTokenStore;
class UserDefaults;

// The settings: General, Modes and Shortcuts, 460 × 500. A top-level window
// of its own, so it has a task bar entry exactly while it is open; closing it
// hides it. Its tab follows the application model's settingsTab both ways.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize contentSize{460, 500};

    // The references must outlive the window. `choose` picks an application
    // for the ignored-apps section; the desktop-entry chooser when empty.
    SettingsWindow(AppModel &app, AppUpdates &updates, UserDefaults &defaults, GlobalShortcuts &shortcuts,
                   PlexTokenStore &plexTokens, IgnoredAppsSection::Choose choose = {}, QWidget *parent = nullptr);

    // Selects `tab`, then shows the window in front and gives it the focus.
    void show(SettingsTab tab);

    ModesTab *modesTab() const { return m_modes; }

private:
    void showTab();

    AppModel &m_app;
    QTabWidget *m_tabs;
    ModesTab *m_modes;
};

} // namespace quenlark
