#pragma once

#include "Quenlark/AppModel.h"
#include "Quenlark/AppUpdates.h"
#include "Quenlark/ReceiverModel.h"
#include "Quenlark/ui/PopoverView.h"
#include "models/ControllerHarness.h"
#include "models/FakeLoginItem.h"

#include <QList>
#include <QString>

#include <memory>

namespace quenlark::test {

// The popover over the real controller model, which discovers what the test
// reports and connects over loopback TLS; the receiver role has no adapter.
// Without a feed address the update check is never possible.
// A piece playing, 1:15 into its 5:00, as the popover's tests show one.
NowPlayingInfo song(const QString &bundle = QStringLiteral("io.mpv.Mpv"));

struct PopoverScene {
    // A mode chosen before, as after the first start, unless `firstStart`.
    explicit PopoverScene(ControllerModel::Durations durations = quickDurations(), bool firstStart = false);

    // The popover as it is now, laid out at its own height.
    QImage grab();
    // Saves grab() as <screenshots>/<name>.png.
    void save(const QString &name);

    ControllerHarness h;
    std::unique_ptr<ReceiverModel> receiver;
    FakeLoginItem loginItem;
    std::unique_ptr<AppModel> app;
    std::unique_ptr<AppUpdates> updates;
    QList<SettingsTab> opened;
    std::unique_ptr<PopoverView> view;
};

} // namespace quenlark::test
