#pragma once

#include "Quenlark/AppMode.h"
#include "Quenlark/SettingsTab.h"

#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;
class QLayout;
class QPushButton;
class QToolButton;

namespace quenlark {

class AppModel;
class AppUpdates;
class ControllerSection;
class CopyKeyButton;
class ReceiverPicker;
class ReceiverStatusLines;
class UserDefaults;

// The tray popover: a header with the receiver picker (or the title in
// receiver mode) and the update, settings and quit buttons, above the
// controller section or the receiver's summary.
class PopoverView : public QWidget {
    Q_OBJECT

public:
    static constexpr int popoverWidth = 300;
    static constexpr int margin = 16;
    static constexpr int spacing = 12;
    // `openSettings` shows the settings window on a tab. Every reference must
    // outlive the view.
    PopoverView(AppModel &app, AppUpdates &updates, UserDefaults &defaults,
                std::function<void(SettingsTab)> openSettings,
                std::chrono::milliseconds refreshInterval = std::chrono::seconds(1), QWidget *parent = nullptr);

    // Selects the tab, brings the application forward and opens the settings.
    void open(SettingsTab tab);

private:
    QLayout *createHeader();
    QWidget *createTitleRow();
    void createFirstStart();
    void createReceiverSummary();
    QLayout *createKeyRow();
    QPushButton *createPairingKeyLink();
    void refresh();
    void showKey();
    // Keeps the mode chosen, also when it is the one already in use.
    void choose(AppMode mode);
    QToolButton *iconButton(const QString &symbol, const QString &tooltip);

    AppModel &m_app;
    UserDefaults &m_defaults;
    AppUpdates &m_appUpdates;
    std::function<void(SettingsTab)> m_openSettings;
    ReceiverPicker *m_picker;
    QLabel *m_title;
    QToolButton *m_updates;
    QToolButton *m_settings;
    QToolButton *m_quit;
    ControllerSection *m_controller;
    QWidget *m_receiverSummary;
    ReceiverStatusLines *m_receiverLines;
    QWidget *m_firstStart;
    QPushButton *m_becomeReceiver;
    QPushButton *m_controlOther;
    QLabel *m_key;
    CopyKeyButton *m_copyKey;
};

} // namespace quenlark
