/*
 * Builds a popover on real models for a test and turns it into pictures. The constructor wires the
 * harness, a receiver model without an adapter and an update checker into the view and shows it. A
 * test then changes the models and calls save(), which goes through grab().
 */
#include "ui/PopoverScene.h"

#include "Quenlark/AppSettings.h"
#include "Quenlark/ReceiverEnvironment.h"
#include "Quenlark/ui/WindowFitter.h"
#include "receiver/AdapterPaths.h"

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace quenlark::test {

NowPlayingInfo song(const QString &bundle)
{
    NowPlayingInfo info;
    info.bundleIdentifier = bundle;
    info.title = QStringLiteral("Clair de lune");
    info.artist = QStringLiteral("Claude Debussy");
    info.playing = true;
    info.elapsedTime = 75;
    info.duration = 300;
    info.timestamp = QDateTime::currentDateTimeUtc();
    return info;
}

PopoverScene::PopoverScene(ControllerModel::Durations durations, bool firstStart)
    : h(durations)
{
    // Stored before the models and the view are built, so that they find the mode already chosen.
    if (!firstStart)
        EXPECT_TRUE(h.defaults.setString(AppSettings::appModeKey, QStringLiteral("controller")).ok());
    ReceiverEnvironment environment;
    environment.adapterPaths = [] { return std::optional<AdapterPaths>(); };
    receiver = std::make_unique<ReceiverModel>(std::make_unique<MemoryKeyStore>(), environment);
    app = std::make_unique<AppModel>(h.model, *receiver, h.defaults, loginItem);
    updates = std::make_unique<AppUpdates>(h.defaults, QUrl());
    view = std::make_unique<PopoverView>(*app, *updates, h.defaults,
                                         [this](SettingsTab tab) { opened.append(tab); });
    new WindowFitter(view.get());
    view->show();
    QApplication::processEvents();
}

QImage PopoverScene::grab()
{
    // Handling one event can post others, such as layout requests, so one round may not settle the
    // view.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    // adjustSize() goes by the size hint, which is up to date once the pending changes are
    // handled.
    view->adjustSize();
    QApplication::processEvents();
    return view->grab().toImage();
}

void PopoverScene::save(const QString &name)
{
    QDir().mkpath(QStringLiteral(QUENLARK_SCREENSHOTS));
    grab().save(QStringLiteral(QUENLARK_SCREENSHOTS "/") + name + QStringLiteral(".png"));
}

} // namespace quenlark::test
