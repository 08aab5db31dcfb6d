#pragma once

#include "Quenlark/UserDefaults.h"
#include "Quenlark/ui/QuenlarkApp.h"
#include "models/ControllerHarness.h"
#include "support/SecretServiceSandbox.h"

#include <QProcess>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace quenlark {
class PopoverView;
class SettingsWindow;
} // namespace quenlark

namespace quenlark::test {

// The application as launched, on the test's own X server and session bus.
// The bus has no Secret Service, so the key stores find nothing. The test
// sees the application as the desktop does: its windows, its icon, its
// settings file.
class TrayFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // An XEmbed tray host in a panel along the top edge, the icon at its
    // right, the panel in the given colour (0xRRGGBB).
    bool startTrayHost(const QString &panel = QStringLiteral("0x303030"));
    // Where the XEmbed tray placed the icon; invalid when it never does.
    QRect placedIcon();
    // Starts the application controlling Den, a scripted receiver over real
    // TLS, with a volume step of 7 %, paired as a user pairs in the popover;
    // only discovery is the test's own.
    void startControllingDen();

    // The application's windows and its icon in an XEmbed tray, the icon only
    // while that tray shows it; null when there is none.
    static PopoverView *popover();
    static SettingsWindow *settingsWindow();
    static QMenu *trayMenu();
    QSystemTrayIcon *xembedIcon() const;
    // The mode the settings file holds.
    QString storedMode() const;

    std::unique_ptr<SecretServiceSandbox> secrets;
    // The application's settings file, in the sandbox's configuration folder.
    std::unique_ptr<UserDefaults> defaults;
    PairingKey key = *PairingKey::generate();
    ScriptedReceiver den{key};
    QProcess trayer;
    std::unique_ptr<QuenlarkApp> app;
};

} // namespace quenlark::test
