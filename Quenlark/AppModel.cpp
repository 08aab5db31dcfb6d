/*
 * Keeps the running roles in step with one stored mode and passes on launch at login. The
 * constructor and each real change of mode end in the same step, which starts or stops both roles.
 * The receiver's status also flows to the controller, so that this computer's own receiver stays
 * out of the controller's list.
 */
#include "Quenlark/AppModel.h"

#include "Quenlark/AppSettings.h"
#include "Quenlark/AssignChanged.h"
#include "Quenlark/ControllerModel.h"
#include "Quenlark/LoginItemControlling.h"
#include "Quenlark/ReceiverModel.h"
#include "Quenlark/UserDefaults.h"

#include <QCoreApplication>

namespace quenlark {

AppModel::AppModel(ControllerModel &controller, ReceiverModel &receiver, UserDefaults &defaults,
                   LoginItemControlling &loginItem, QObject *parent)
    : QObject(parent), m_controller(controller), m_receiver(receiver), m_defaults(defaults), m_loginItem(loginItem)
{
    // An unknown stored mode reads as controller and stays on disk until the
    // user picks a mode.
    m_mode = AppModes::fromRaw(defaults.string(AppSettings::appModeKey).value_or(QString()))
                 .value_or(AppMode::controller);
    m_launchAtLogin = loginItem.isEnabled();
    // Connected before the roles start below, so that no status change caused by starting is
    // missed. Outside the listening state the name is cleared, and a receiver of that name may be
    // listed again.
    connect(&receiver, &ReceiverModel::statusChanged, this, [this] {
        const auto *listening = m_receiver.status().as<ReceiverModel::Status::Listening>();
        m_controller.setOwnService(listening ? std::optional(listening->name) : std::nullopt);
    });
    apply();
}

void AppModel::setMode(AppMode mode)
{
    if (!assignChanged(m_mode, mode))
        return;
    // Listeners hear of the new mode before the roles have followed it.
    emit modeChanged();
    // A failed write keeps this run in the new mode; the next launch starts
    // in the old one, which is all that is lost.
    (void)m_defaults.setString(AppSettings::appModeKey, AppModes::rawValue(mode));
    apply();
}

// Going from controller to both keeps the controller's link: startBrowsing returns at once while
// discovery already runs.
void AppModel::apply()
{
    if (AppModes::isController(m_mode))
        m_controller.startBrowsing();
    else
        m_controller.shutdown();
    if (AppModes::isReceiver(m_mode))
        m_receiver.start();
    else
        m_receiver.stop();
}

void AppModel::setLaunchAtLogin(bool enabled)
{
    const Result<void> result = enabled ? m_loginItem.registerItem() : m_loginItem.unregisterItem();
    if (result)
        setLaunchAtLoginError(std::nullopt);
    else
        setLaunchAtLoginError(QCoreApplication::translate("quenlark::AppModel", qUtf8Printable(launchAtLoginFailedPrefix)) + RemoteError::userMessage(result.error()));
    // Read back rather than taken from the argument, so a failed change shows the real state
    // beside its error.
    setLaunchAtLoginState(m_loginItem.isEnabled());
}

void AppModel::setSettingsTab(SettingsTab tab)
{
    if (assignChanged(m_settingsTab, tab))
        emit settingsTabChanged();
}

void AppModel::setLaunchAtLoginState(bool enabled)
{
    if (assignChanged(m_launchAtLogin, enabled))
        emit launchAtLoginChanged();
}

void AppModel::setLaunchAtLoginError(const std::optional<QString> &error)
{
    if (assignChanged(m_launchAtLoginError, error))
        emit launchAtLoginErrorChanged();
}

} // namespace quenlark
