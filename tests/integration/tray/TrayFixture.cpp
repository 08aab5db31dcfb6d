/*
 * Prepares the surroundings the tray tests share and looks up the application's windows for them.
 * SetUp() starts a private secret service sandbox and opens the settings store; a test then
 * creates `app` itself or calls startControllingDen(), which also pairs it with the fake receiver.
 * startTrayHost() adds an XEmbed tray where one is wanted, and TearDown() removes the application
 * before that tray.
 */
#include "integration/tray/TrayFixture.h"

#include "Quenlark/AppMode.h"
#include "Quenlark/AppSettings.h"
#include "Quenlark/ControllerModel.h"
#include "Quenlark/ui/PairingForm.h"
#include "Quenlark/ui/PopoverView.h"
#include "Quenlark/ui/ReceiverPicker.h"
#include "Quenlark/ui/SettingsWindow.h"
#include "support/TopLevel.h"
#include "support/Wait.h"
#include "ui/Reach.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>

namespace quenlark::test {

void TrayFixture::SetUp()
{
    // The tray icon is the build's own image.
    if (qEnvironmentVariableIsEmpty("QUENLARK_RESOURCES_DIR"))
        qputenv("QUENLARK_RESOURCES_DIR", QUENLARK_BUILD_RESOURCES);
    QString why;
    secrets = SecretServiceSandbox::start(&why);
    ASSERT_TRUE(secrets) << why.toStdString();
    // The sandbox stays up but its keyring is stopped, so the application under test runs without
    // one.
    secrets->stopKeyring();
    defaults = std::make_unique<UserDefaults>();
}

void TrayFixture::TearDown()
{
    app.reset();
    // Just the tests that called startTrayHost() have a process to end here.
    if (trayer.state() != QProcess::NotRunning) {
        trayer.kill();
        trayer.waitForFinished(5000);
        // The next test in this process starts on a desktop without a tray.
        waitUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); });
    }
}

// `panel` is the tint handed to trayer, the colour of the panel behind the icon.
bool TrayFixture::startTrayHost(const QString &panel)
{
    trayer.start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                  QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                  QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("true"),
                  QStringLiteral("--transparent"), QStringLiteral("true"), QStringLiteral("--alpha"),
                  QStringLiteral("0"), QStringLiteral("--tint"), panel});
    // A started process is not yet a tray, so this also waits until Qt sees one on the desktop.
    return trayer.waitForStarted(5000)
        && waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, std::chrono::seconds(10));
}

QRect TrayFixture::placedIcon()
{
    QRect icon;
    // Until the host has embedded it the icon reports the origin, where a
    // panel aligned right never puts it.
    waitUntil([&] {
        icon = xembedIcon() ? xembedIcon()->geometry() : QRect();
        return icon.isValid() && icon.topLeft() != QPoint(0, 0);
    });
    // Checked again because the wait may have timed out with the icon still at the origin; the
    // caller then gets an invalid rectangle. An icon at 1896, 0 passes, since one coordinate off
    // the origin is enough.
    return icon.topLeft() != QPoint(0, 0) ? icon : QRect();
}

void TrayFixture::startControllingDen()
{
    ASSERT_TRUE(defaults->setInteger(AppSettings::volumeStepPercent.key, 7).ok());
    ASSERT_TRUE(defaults->setString(AppSettings::appModeKey, AppModes::rawValue(AppMode::controller)).ok());
    QPointer<FakeBrowser> stream;
    // The application gets its receivers from a FakeBrowser instead of the network, and `stream`
    // is set once the controller starts to browse.
    app = std::make_unique<QuenlarkApp>(ControllerModel::streamsFrom([&](QObject *owner) {
        stream = new FakeBrowser(owner);
        return stream.data();
    }));
    app->start();
    ASSERT_TRUE(waitUntil([&] { return !stream.isNull(); })) << "the controller never browsed";
    stream->report({receiverAt(QStringLiteral("Den"), den.port())});

    // Den picked in the popover, and the key it shows typed into the form.
    PopoverView *view = popover();
    ASSERT_NE(view, nullptr);
    QComboBox *picker = spoken<QComboBox>(view, QStringLiteral("Receiver"));
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(waitUntil([&] { return picker->count() == 2; })) << "Den is not in the picker";
    // Sent by hand because setting the index from code does not emit activated(), which stands for
    // a user's choice. With two entries in the picker, Den is at index 1.
    emit picker->activated(1);
    PairingForm *form = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (form = view->findChild<PairingForm *>()) != nullptr; }));
    auto *field = form->findChild<QLineEdit *>();
    QPushButton *pair = spoken<QPushButton>(form, QStringLiteral("Pair"));
    ASSERT_TRUE(field && pair);
    field->setText(key.displayString());
    pair->click();
    ASSERT_TRUE(den.accept());
    const auto *dot = view->findChild<QLabel *>(QStringLiteral("connectionDot"));
    ASSERT_NE(dot, nullptr);
    // Pairing runs on after den has accepted, so the helper returns only once the popover itself
    // reports the connection.
    ASSERT_TRUE(waitUntil([&] { return dot->toolTip() == QStringLiteral("Connected"); }));
}

PopoverView *TrayFixture::popover()
{
    return topLevel<PopoverView>();
}

SettingsWindow *TrayFixture::settingsWindow()
{
    return topLevel<SettingsWindow>();
}

QMenu *TrayFixture::trayMenu()
{
    return topLevel<QMenu>();
}

QSystemTrayIcon *TrayFixture::xembedIcon() const
{
    // A hidden icon counts as none, so the tests can tell "not shown" by a null pointer.
    QSystemTrayIcon *icon = app ? app->findChild<QSystemTrayIcon *>() : nullptr;
    return icon && icon->isVisible() ? icon : nullptr;
}

QString TrayFixture::storedMode() const
{
    return defaults->string(AppSettings::appModeKey).value_or(QString());
}

} // namespace quenlark::test
