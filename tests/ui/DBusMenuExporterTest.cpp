#include "Quenlark/ui/DBusMenuExporter.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include <gtest/gtest.h>

using namespace quenlark;

namespace {

// The exporter of a one-item menu, on no bus: its answers are what the
// adaptor gives any caller on the session bus.
struct OneItemMenu {
    QMenu menu;
    QAction *item = menu.addAction(QStringLiteral("Receiver"));
    DBusMenuExporter exporter{QDBusConnection(QStringLiteral("no bus")), QStringLiteral("/MenuBar"), menu};
    int triggered = 0;

    OneItemMenu() { QObject::connect(item, &QAction::triggered, [this] { ++triggered; }); }
    int id() const { return exporter.layout(0, 1, {})->children.value(0).id; }
    void click(int times)
    {
        for (int i = 0; i < times; ++i)
            EXPECT_TRUE(exporter.event(id(), QStringLiteral("clicked")));
    }
};

} // namespace

// Any program on the session bus may call Event or EventGroup: clicks that
// arrive before the first one ran are one click, so that one EventGroup of a
// million cannot switch the mode a million times.
TEST(DBusMenuExporter, ClicksOnAnItemBeforeItsTriggerRanTriggerItOnce)
{
    OneItemMenu menu;
    menu.click(1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(menu.triggered, 1);

    menu.click(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(menu.triggered, 2) << "a click after the trigger ran counts again";

    menu.item->setEnabled(false);
    menu.click(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(menu.triggered, 2) << "a disabled item";
}
