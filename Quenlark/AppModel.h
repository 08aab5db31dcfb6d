#pragma once

#include "Quenlark/AppMode.h"
#include "Quenlark/SettingsTab.h"

#include <QObject>
#include <QString>

#include <optional>

namespace quenlark {

class ControllerModel;
class LoginItemControlling;
class ReceiverModel;
class UserDefaults;

// The mode this computer runs in and the roles that follow it: the
// controller role runs in controller and both modes, the receiver role in
// receiver and both. Also owns launch at login and the settings window's tab.
// Lives on the main thread.
class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(quenlark::AppMode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(std::optional<QString> launchAtLoginError READ launchAtLoginError NOTIFY launchAtLoginErrorChanged)
    Q_PROPERTY(quenlark::SettingsTab settingsTab READ settingsTab WRITE setSettingsTab NOTIFY settingsTabChanged)

public:
    // Before the login item's own description of a failed change.
    static inline const QString launchAtLoginFailedPrefix = QString::fromUtf8(QT_TRANSLATE_NOOP("quenlark::AppModel", "Launch at login failed: "));

    // Restores the stored mode (controller when none or unknown) and the
    // login item's state, then starts the roles the mode wants. Every
    // reference must outlive the model.
    AppModel(ControllerModel &controller, ReceiverModel &receiver, UserDefaults &defaults,
             LoginItemControlling &loginItem, QObject *parent = nullptr);

    ControllerModel &controller() const { return m_controller; }
    ReceiverModel &receiver() const { return m_receiver; }

    AppMode mode() const { return m_mode; }
    bool launchAtLogin() const { return m_launchAtLogin; }
    const std::optional<QString> &launchAtLoginError() const { return m_launchAtLoginError; }
    SettingsTab settingsTab() const { return m_settingsTab; }

    // Stores the mode and starts and stops the roles; the current mode again
    // writes nothing and restarts nothing.
    void setMode(AppMode mode);
    // Registers or removes the login item, then shows what the system really has.
    void setLaunchAtLogin(bool enabled);
    void setSettingsTab(SettingsTab tab);

signals:
    void modeChanged();
    void launchAtLoginChanged();
    void launchAtLoginErrorChanged();
    void settingsTabChanged();

private:
    void apply();
    void setLaunchAtLoginState(bool enabled);
    void setLaunchAtLoginError(const std::optional<QString> &error);

    ControllerModel &m_controller;
    ReceiverModel &m_receiver;
    UserDefaults &m_defaults;
    LoginItemControlling &m_loginItem;

    AppMode m_mode = AppMode::controller;
    bool m_launchAtLogin = false;
    std::optional<QString> m_launchAtLoginError;
    SettingsTab m_settingsTab = SettingsTab::general;
};

} // namespace quenlark
