#pragma once

#include "Quenlark/ui/QuenlarkApp.h"
#include "models/ControllerHarness.h"
#include "support/SecretServiceSandbox.h"

#include <QProcess>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace quenlark::test {

// The application as launched, on the test's own X server and session bus.
// The bus has no Secret Service, so the key stores find nothing.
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
    // TLS, with a volume step of 7 %; only discovery is the test's own.
    void startControllingDen();

    std::unique_ptr<SecretServiceSandbox> secrets;
    PairingKey key = *PairingKey::generate();
    ScriptedReceiver den{key};
    QProcess trayer;
    std::unique_ptr<QuenlarkApp> app;
};

} // namespace quenlark::test
