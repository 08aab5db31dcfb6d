/*
 * Walks the widget trees of the popover and of each settings tab and collects complaints as
 * strings, so that one failure lists all offenders instead of stopping at the first. One walk
 * judges the controls by name, tooltip and focus policy, the other searches texts for words of
 * another platform. Both tests first bring the interface into a populated state and let pending
 * events run, because the walk sees only the widgets that exist at that moment.
 */
#include "Quenlark/AppMode.h"
#include "Quenlark/AppModel.h"
#include "Quenlark/AppUpdates.h"
#include "Quenlark/PlexTokenStore.h"
#include "Quenlark/ui/GlobalShortcuts.h"
#include "Quenlark/ui/PopoverView.h"
#include "Quenlark/ui/SettingsWindow.h"
#include "support/Wait.h"
#include "ui/PopoverScene.h"
#include "ui/Reach.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// Decides by type, so a clickable widget outside these classes goes unchecked until it is added
// here. The seek bar is matched by its class name with the namespace, not by a cast: renaming that
// class would still compile, but the bar would drop out of the checks.
bool isControl(QWidget *widget)
{
    return qobject_cast<QAbstractButton *>(widget) || qobject_cast<QAbstractSlider *>(widget)
        || qobject_cast<QComboBox *>(widget) || qobject_cast<QLineEdit *>(widget)
        || qobject_cast<QAbstractSpinBox *>(widget) || qobject_cast<QKeySequenceEdit *>(widget)
        || qobject_cast<QAbstractItemView *>(widget) || widget->inherits("quenlark::Progress");
}

// The controls shown under `root` that have no name, that show only an icon
// and say nothing on hover, or that the Tab key never reaches.
QStringList faults(QWidget *root)
{
    QStringList found;
    // The search is recursive and also returns hidden widgets. Visibility is asked relative to
    // `root`, so a root that is not itself on screen can still be checked.
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        // A scroll area's bars move with its content, which the keyboard reaches.
        if (!widget->isVisibleTo(root) || !isControl(widget) || widget->inherits("QScrollBar"))
            continue;
        // The line edits inside spin boxes and key recorders speak for those.
        if (qobject_cast<QLineEdit *>(widget) && widget->parentWidget()
            && (qobject_cast<QAbstractSpinBox *>(widget->parentWidget())
                || qobject_cast<QKeySequenceEdit *>(widget->parentWidget())))
            continue;
        // The parent is never null here, since each widget found is a descendant of `root`. Naming
        // it helps to find an offender that has no name of its own.
        const QString what = QStringLiteral("%1 in %2").arg(QString::fromLatin1(widget->metaObject()->className()),
                                                           QString::fromLatin1(widget->parentWidget()->metaObject()->className()));
        const QString name = spokenName(widget);
        if (name.isEmpty())
            found << what + QStringLiteral(" has no accessible name");
        // Trimmed, so a button whose text is only blanks counts as showing just an icon.
        const auto *button = qobject_cast<QAbstractButton *>(widget);
        if (button && button->text().trimmed().isEmpty() && button->toolTip().isEmpty())
            found << what + QStringLiteral(" (") + name + QStringLiteral(") shows only an icon and has no tooltip");
        // The policy is a set of bits: Qt::StrongFocus contains the Tab bit and passes,
        // Qt::ClickFocus and Qt::NoFocus do not.
        if (!(widget->focusPolicy() & Qt::TabFocus))
            found << what + QStringLiteral(" (") + name + QStringLiteral(") is out of the keyboard's reach");
    }
    // Group boxes are not controls to the loop above, so they get their own pass. A title alone
    // does not satisfy it: the accessible name must be set explicitly.
    for (QGroupBox *group : root->findChildren<QGroupBox *>())
        if (!group->findChildren<QRadioButton *>().isEmpty() && group->accessibleName().isEmpty())
            found << QStringLiteral("the radio group \"") + group->title() + QStringLiteral("\" has no accessible name");
    return found;
}

// Visible texts that speak of another desktop's facilities.
QStringList foreignWords(QWidget *root)
{
    // The word boundaries belong to the first alternative only, so "Mac" and "Macs" match but
    // "machine" does not. The other phrases match anywhere in a text and in any case.
    static const QRegularExpression foreign(
        QStringLiteral("\\bMacs?\\b|menu bar|Keychain|Wi-Fi|Now Playing"), QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        QStringList texts{widget->toolTip(), widget->accessibleName()};
        if (auto *label = qobject_cast<QLabel *>(widget))
            texts << label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            texts << button->text();
        if (auto *group = qobject_cast<QGroupBox *>(widget))
            texts << group->title();
        for (const QString &text : texts)
            if (text.contains(foreign))
                found << text;
    }
    return found;
}

} // namespace

TEST(Accessibility, EveryControlOfThePopoverHasANameTheKeyboardReachesItAndSpeaksOfThisDesktop)
{
    PopoverScene scene;
    const PairingKey key = *PairingKey::generate();
    ScriptedReceiver den(key);
    ASSERT_TRUE(scene.h.connectToDen(den, key));
    RemoteState state;
    state.nowPlaying = song();
    state.volume = 0.4;
    ASSERT_TRUE(den.send(RemoteMessage::state(state)));
    // Sending only hands the message over, so the model must have received it before the popover
    // is examined. The events processed next let the view take up the new state.
    ASSERT_TRUE(waitUntil([&] { return scene.h.model.state().has_value(); }));
    QApplication::processEvents();
    const QStringList found = faults(scene.view.get());
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
    const QStringList words = foreignWords(scene.view.get());
    EXPECT_TRUE(words.isEmpty()) << words.join(QLatin1Char('\n')).toStdString();
}

TEST(Accessibility, EveryControlOfTheSettingsHasANameTheKeyboardReachesItAndSpeaksOfThisDesktop)
{
    PopoverScene scene;
    // Set before the window is built, so the tabs are examined with both modes in force.
    scene.app->setMode(AppMode::both);
    GlobalShortcuts shortcuts(scene.h.model, scene.h.defaults);
    PlexTokenStore plexTokens(QStringLiteral("quenlark-ui-test"), QStringLiteral("plex-token"));
    SettingsWindow window(*scene.app, *scene.updates, scene.h.defaults, shortcuts, plexTokens,
                          [](QWidget *) { return std::optional<QString>(); });
    QTabWidget &tabs = *window.findChild<QTabWidget *>();
    window.show(SettingsTab::general);
    for (int tab = 0; tab < tabs.count(); ++tab) {
        // The page is made current and given a round of events before the walk, so it is examined
        // as a user would see it.
        tabs.setCurrentIndex(tab);
        QApplication::processEvents();
        // Adds the tab's title to failures reported in this pass of the loop, since the complaints
        // themselves name only classes.
        SCOPED_TRACE(tabs.tabText(tab).toStdString());
        const QStringList found = faults(tabs.currentWidget());
        EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
        const QStringList words = foreignWords(tabs.currentWidget());
        EXPECT_TRUE(words.isEmpty()) << words.join(QLatin1Char('\n')).toStdString();
    }
}
