/*
 * Tests the settings window and its parts, on real models with a fake login item, key store and
 * discovery. The fixture first points application lookup at a temporary directory, then builds the
 * models, and makes the window when a test first asks for it, so a test can prepare settings or
 * the environment before that. Tests work the widgets and check the stored defaults, or change the
 * model and check the widgets. Application choices come from nextChoice instead of a dialog. The
 * last test leaves pictures of each tab in both palettes.
 */
#include "Quenlark/AppModel.h"
#include "Quenlark/AppSettings.h"
#include "Quenlark/AppUpdates.h"
#include "Quenlark/Hotkeys.h"
#include "Quenlark/UserCommands.h"
#include "Quenlark/PlexTokenStore.h"
#include "Quenlark/ReceiverModel.h"
#include "Quenlark/ui/AppChooser.h"
#include "Quenlark/ui/AppLabel.h"
#include "Quenlark/ui/BuildInfo.h"
#include "Quenlark/ui/ControllerKeySection.h"
#include "Quenlark/ui/GeneralTab.h"
#include "Quenlark/ui/GlobalShortcuts.h"
#include "Quenlark/ui/IgnoredAppsSection.h"
#include "Quenlark/ui/ModesTab.h"
#include "Quenlark/ui/PlexTokenField.h"
#include "Quenlark/ui/ReceiverSection.h"
#include "Quenlark/ui/SettingsWindow.h"
#include "Quenlark/ui/ShortcutRecorder.h"
#include "Quenlark/ui/ShortcutsTab.h"
#include "desktop/DesktopEntry.h"
#include "models/ControllerHarness.h"
#include "models/FakeLoginItem.h"
#include "receiver/AdapterPaths.h"
#include "support/CannedHttpServer.h"
#include "support/DarkPalette.h"
#include "support/ScopedEnvironment.h"
#include "support/Wait.h"
#include "ui/Reach.h"
#include "ui/ShortcutRow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// Installed applications of the test's own: a desktop entry with an icon.
struct InstalledApps {
    // Declared first, since the two members after it take paths from it; it is also destroyed
    // last, once the environment is restored.
    QTemporaryDir data;
    // Desktop entries are looked up in "applications" under this directory, which is where add()
    // writes them.
    ScopedEnvironment home{"XDG_DATA_HOME", data.path()};
    // Names a directory that isn't created, so the applications installed on the machine running
    // the test don't turn up in lists and labels.
    ScopedEnvironment dirs{"XDG_DATA_DIRS", data.filePath(QStringLiteral("none"))};

    InstalledApps()
    {
        QDir().mkpath(data.filePath(QStringLiteral("applications")));
        // A real picture is needed: an entry naming a file that cannot be loaded would show no
        // icon.
        QImage icon(32, 32, QImage::Format_ARGB32);
        icon.fill(Qt::darkGreen);
        icon.save(data.filePath(QStringLiteral("spotify.png")));
        add(QStringLiteral("com.spotify.client"), QStringLiteral("Spotify"), data.filePath(QStringLiteral("spotify.png")));
        add(QStringLiteral("tv.plex.desktop"), QStringLiteral("Plex"), QString());
    }

    // Writes <id>.desktop. The extra text goes in as it is after the Exec line, so it has to bring
    // its own line breaks, as in "NoDisplay=true\n". Adding the same id again replaces the entry.
    void add(const QString &id, const QString &name, const QString &icon, const QString &extra = {})
    {
        QFile file(data.filePath(QStringLiteral("applications/%1.desktop").arg(id)));
        file.open(QIODevice::WriteOnly);
        // The three values are filled in by a single arg() call, so a percent sign and digit
        // inside a name are not taken for another place to fill.
        file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nIcon=%2\nExec=true\n%3")
                       .arg(name, icon, extra)
                       .toUtf8());
    }
};

// The whole window on real models: a controller over a fake discovery stream,
// a receiver whose adapter is missing, the update checker without a feed.
class SettingsWindowTest : public ::testing::Test {
protected:
    // Builds the models in the order they need each other: the AppModel refers to the receiver
    // made just before it, and the window later refers to all of them.
    SettingsWindowTest()
    {
        ReceiverEnvironment environment;
        // No paths means no adapter, so a receiver that is switched on reports a failure rather
        // than starting a process.
        environment.adapterPaths = [] { return std::optional<AdapterPaths>(); };
        receiver = std::make_unique<ReceiverModel>(std::make_unique<MemoryKeyStore>(), environment);
        app = std::make_unique<AppModel>(harness.model, *receiver, harness.defaults, loginItem);
        updates = std::make_unique<AppUpdates>(harness.defaults, QUrl());
        shortcuts = std::make_unique<GlobalShortcuts>(harness.model, harness.defaults);
    }

    // Makes the window on the first call and returns the same one afterwards. What a test wants
    // the window to find when it is built, such as stored settings, has to be set before the first
    // call to window() or modes().
    SettingsWindow &window()
    {
        if (!m_window)
            m_window = std::make_unique<SettingsWindow>(*app, *updates, harness.defaults, *shortcuts, plexTokens,
                                                        [this](QWidget *) { return nextChoice; });
        return *m_window;
    }
    ModesTab &modes() { return *window().modesTab(); }
    UserDefaults &defaults() { return harness.defaults; }

    // Comes before the harness and the models, so the environment already points at the test's
    // applications when they are built.
    InstalledApps installed;
    ControllerHarness harness;
    FakeLoginItem loginItem;
    std::unique_ptr<ReceiverModel> receiver;
    std::unique_ptr<AppModel> app;
    std::unique_ptr<AppUpdates> updates;
    std::unique_ptr<GlobalShortcuts> shortcuts;
    PlexTokenStore plexTokens{QStringLiteral("quenlark-ui-test"), QStringLiteral("plex-token")};
    // What the next choice of an application gives. It is read when the chooser is called, so a
    // test can change it between clicks; empty stands for a cancelled choice.
    std::optional<QString> nextChoice;

private:
    // Declared last and so destroyed first, while the models it refers to still exist.
    std::unique_ptr<SettingsWindow> m_window;
};

// What an application's row shows: its name, and whether an icon stands beside it.
QString shownName(const AppLabel *label)
{
    return label->findChild<QLabel *>(QStringLiteral("appName"))->text();
}

bool showsIcon(const AppLabel *label)
{
    // The icon's label may exist and be hidden, which counts as no icon.
    return shown<QLabel>(label, QStringLiteral("appIcon")) != nullptr;
}

// One name per row, with duplicates kept, so a test can check how often an application is listed.
QStringList shownNames(const QWidget *section)
{
    QStringList names;
    for (const AppLabel *row : section->findChildren<AppLabel *>())
        names << shownName(row);
    return names;
}

// Clicks the one button under `root` that a screen reader calls `name`.
void click(const QWidget *root, const QString &name)
{
    // spoken() gives null when two buttons share the name, so for a button repeated in each row,
    // such as "Remove", the root has to be that one row.
    QPushButton *button = spoken<QPushButton>(root, name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    button->click();
}

QStringList tabLabels(const QTabWidget &tabs)
{
    QStringList labels;
    for (int index = 0; index < tabs.count(); ++index)
        labels << tabs.tabText(index);
    return labels;
}

} // namespace

TEST_F(SettingsWindowTest, OpensAtTheAskedTabAndKeepsTheModelsTab)
{
    SettingsWindow &settings = window();
    // The window holds a single tab widget, and its pages stand in the order checked below:
    // General 0, Modes 1, Shortcuts 2.
    QTabWidget &tabs = *settings.findChild<QTabWidget *>();
    EXPECT_EQ(settings.size(), QSize(460, 500));
    EXPECT_TRUE(settings.isWindow());
    EXPECT_FALSE(settings.testAttribute(Qt::WA_QuitOnClose)) << "closing the settings does not end the program";
    EXPECT_EQ(tabLabels(tabs), (QStringList{"General", "Modes", "Shortcuts"}));
    for (int index = 0; index < tabs.count(); ++index)
        EXPECT_FALSE(tabs.tabIcon(index).isNull()) << index;

    settings.show(SettingsTab::modes);
    EXPECT_TRUE(settings.isVisible());
    EXPECT_EQ(tabs.currentIndex(), 1);
    EXPECT_EQ(app->settingsTab(), SettingsTab::modes);

    // The tab and the model follow each other: first the widget is changed and the model read,
    // then the model is changed and the widget read.
    tabs.setCurrentIndex(2);
    EXPECT_EQ(app->settingsTab(), SettingsTab::shortcuts);
    app->setSettingsTab(SettingsTab::general);
    EXPECT_EQ(tabs.currentIndex(), 0);

    settings.close();
    EXPECT_FALSE(settings.isVisible()) << "closing hides the window and its task bar entry";
    // The closed window is hidden, not deleted, so the same object is shown again and takes the
    // newly asked tab.
    settings.show(SettingsTab::shortcuts);
    EXPECT_TRUE(settings.isVisible());
    EXPECT_EQ(tabs.currentIndex(), 2);
}

TEST_F(SettingsWindowTest, TheSectionsFollowTheMode)
{
    // A mode with the sections and the description that go with it.
    struct Case {
        AppMode mode;
        bool receiverShown;
        bool controllerShown;
        const char *description;
    };
    // In this order sections both come and go: from receiver to both the controller's is added,
    // and from both to controller the receiver's is removed.
    const Case cases[] = {
        {AppMode::receiver, true, false, "Let other computers control media on this one."},
        {AppMode::both, true, true, "Do both: control other computers and be controlled."},
        {AppMode::controller, false, true, "Control media on another computer from this one."},
    };
    window().show(SettingsTab::modes);
    for (const Case &c : cases) {
        auto *choice = spoken<QRadioButton>(&modes(), AppModes::title(c.mode));
        ASSERT_NE(choice, nullptr);
        choice->click();
        EXPECT_EQ(app->mode(), c.mode);
        // Asks whether the section exists at all, not whether it is visible. No events run between
        // the click and this search, so a section that goes has to have left the tab by the time
        // the click returns.
        EXPECT_EQ(modes().findChild<ReceiverSection *>() != nullptr, c.receiverShown) << int(c.mode);
        EXPECT_EQ(modes().findChild<ControllerKeySection *>() != nullptr, c.controllerShown) << int(c.mode);
        // Collected anew in each pass, since the labels change with the mode.
        const auto labels = modes().findChildren<QLabel *>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                                [&](QLabel *label) { return label->text() == QLatin1String(c.description); }));
    }

    // This time the mode is set in the model instead of by a click, and the sections have to
    // follow just the same.
    app->setMode(AppMode::both);
    // Positions are given by the layout when events run; before that, comparing y() would say
    // nothing.
    QApplication::processEvents();
    const auto *receiverSection = modes().findChild<ReceiverSection *>();
    const auto *controllerKeySection = modes().findChild<ControllerKeySection *>();
    ASSERT_TRUE(receiverSection && controllerKeySection);
    EXPECT_LT(receiverSection->y(), controllerKeySection->y()) << "the receiver comes first";
}

TEST_F(SettingsWindowTest, SteppersStopAtTheirBoundsAndTheTitlesFollowTheSkips)
{
    // Found in the window without showing it; the boxes work the same while hidden.
    const GeneralTab &general = *window().findChild<GeneralTab *>();
    QSpinBox *volumeStep = spoken<QSpinBox>(&general, QStringLiteral("Volume step for shortcuts"));
    QSpinBox *skipShort = spoken<QSpinBox>(&general, QStringLiteral("Short skip"));
    QSpinBox *skipLong = spoken<QSpinBox>(&general, QStringLiteral("Long skip"));
    ASSERT_TRUE(volumeStep && skipShort && skipLong);
    // A spin box and the setting it edits, which brings its key, default and bounds.
    struct Case {
        QSpinBox *box;
        AppSettings::IntegerSetting setting;
    };
    for (const Case &c : {Case{volumeStep, AppSettings::volumeStepPercent}, Case{skipShort, AppSettings::skipShortSeconds},
                          Case{skipLong, AppSettings::skipLongSeconds}}) {
        // The defaults are fresh in each test, so the box starts at the setting's default value.
        EXPECT_EQ(c.box->value(), c.setting.defaultValue);
        // Put on the bound first, so that the step down is the one that would leave the range; the
        // same is done with the maximum and a step up.
        c.box->setValue(int(c.setting.minimum));
        c.box->stepDown();
        EXPECT_EQ(c.box->value(), c.setting.minimum) << c.setting.key.toStdString();
        c.box->setValue(int(c.setting.maximum));
        c.box->stepUp();
        EXPECT_EQ(c.box->value(), c.setting.maximum) << c.setting.key.toStdString();
        // The last value written was the maximum, so finding it in the settings shows that changes
        // in the box are stored.
        EXPECT_EQ(defaults().integer(c.setting.key), c.setting.maximum);
    }
    // The loop has left this box at its maximum, so the text also shows how the unit is written.
    EXPECT_EQ(volumeStep->text(), QStringLiteral("25 %"));

    // The two skips are checked separately, so a short skip of 600 s beside a long one of 1 s is
    // stored as it is.
    skipShort->setValue(600);
    skipLong->setValue(1);
    EXPECT_EQ(defaults().integer(AppSettings::skipShortSeconds.key), 600) << "nothing keeps short below long";
    EXPECT_EQ(defaults().integer(AppSettings::skipLongSeconds.key), 1);
    ShortcutsTab &shortcutsTab = *window().findChild<ShortcutsTab *>();
    // The command keeps its name while its title follows the setting: back10 uses the short skip,
    // now 600, and forward20 the long one, now 1.
    EXPECT_EQ(rowPart<QLabel>(shortcutsTab, "title", UserCommand::back10)->text(), QStringLiteral("Back 600 s"));
    EXPECT_EQ(rowPart<QLabel>(shortcutsTab, "title", UserCommand::forward20)->text(), QStringLiteral("Forward 1 s"));
    // A title without a number in it stays as it was.
    EXPECT_EQ(rowPart<QLabel>(shortcutsTab, "title", UserCommand::playPause)->text(), QStringLiteral("Play / Pause"));
}

TEST_F(SettingsWindowTest, WithoutKeyGrabsTheShortcutsTabShowsTheCommandsToBind)
{
    // The rest describes the tab without key grabs, so on a platform that has them the test ends
    // here.
    ASSERT_FALSE(shortcuts->grabsKeys()) << "the offscreen platform grabs nothing, as under Wayland";
    ShortcutsTab &tab = *window().findChild<ShortcutsTab *>();
    const auto labels = tab.findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel *label) { return label->text() == ShortcutsTab::noGrabsText; }));
    // Without grabs a recorder would have nothing to record, so the row has none and shows a
    // command line in its place.
    EXPECT_EQ(rowPart<ShortcutRecorder>(tab, "recorder", UserCommand::playPause), nullptr);
    // The commands at the default settings: a short skip of 10 s, a long one of 20 s and a volume
    // step of 5 percent, written as 0.05. The sign stands after the number, + for forward or
    // louder and - for back or quieter.
    const std::pair<UserCommand, const char *> expected[] = {
        {UserCommand::playPause, "quenlarkctl play-pause"}, {UserCommand::back10, "quenlarkctl position 10-"},
        {UserCommand::forward10, "quenlarkctl position 10+"}, {UserCommand::back20, "quenlarkctl position 20-"},
        {UserCommand::forward20, "quenlarkctl position 20+"}, {UserCommand::stop, "quenlarkctl stop"},
        {UserCommand::previous, "quenlarkctl previous"}, {UserCommand::next, "quenlarkctl next"},
        {UserCommand::volumeUp, "quenlarkctl volume 0.05+"}, {UserCommand::volumeDown, "quenlarkctl volume 0.05-"},
    };
    for (const auto &[name, command] : expected)
        EXPECT_EQ(rowPart<QLabel>(tab, "command", name)->text(), QLatin1String(command)) << UserCommands::row(name).name.data();

    const auto *general = window().findChild<GeneralTab *>();
    // Changing the settings rewrites the commands already on show: 12 percent becomes 0.12, and
    // the short skip of 15 s becomes 15 in the back10 command.
    spoken<QSpinBox>(general, QStringLiteral("Volume step for shortcuts"))->setValue(12);
    spoken<QSpinBox>(general, QStringLiteral("Short skip"))->setValue(15);
    EXPECT_EQ(rowPart<QLabel>(tab, "command", UserCommand::volumeDown)->text(), QStringLiteral("quenlarkctl volume 0.12-"));
    EXPECT_EQ(rowPart<QLabel>(tab, "command", UserCommand::back10)->text(), QStringLiteral("quenlarkctl position 15-"));
}

TEST_F(SettingsWindowTest, TheUpdateSwitchesKeepTheInstallValueWhileChecksAreOff)
{
    const GeneralTab &general = *window().findChild<GeneralTab *>();
    QPushButton *checkForUpdates = spoken<QPushButton>(&general, QStringLiteral("Check for Updates…"));
    QCheckBox *automaticChecks = spoken<QCheckBox>(&general, QStringLiteral("Check for updates automatically"));
    QCheckBox *automaticInstall = spoken<QCheckBox>(&general, QStringLiteral("Download and install updates automatically"));
    ASSERT_TRUE(checkForUpdates && automaticChecks && automaticInstall);
    EXPECT_EQ(general.findChild<QLabel *>(QStringLiteral("lastChecked"))->text(), QStringLiteral("Last checked: never"));
    EXPECT_FALSE(checkForUpdates->isEnabled()) << "no feed: no check can start";
    EXPECT_FALSE(checkForUpdates->isVisibleTo(&general)) << "nor is one offered";
    EXPECT_FALSE(automaticInstall->isVisibleTo(&general)) << "nothing installs updates here";

    // setChecked() works on a hidden box as well, so the stored install setting can be tested
    // although the box isn't offered.
    automaticChecks->setChecked(true);
    automaticInstall->setChecked(true);
    EXPECT_TRUE(updates->automaticallyDownloads());
    // Switching the checks off greys out the install box but leaves both its tick and the stored
    // value, so switching them on again brings back the earlier choice.
    automaticChecks->setChecked(false);
    EXPECT_FALSE(updates->automaticallyChecks());
    EXPECT_FALSE(automaticInstall->isEnabled());
    EXPECT_TRUE(automaticInstall->isChecked());
    // Read from the checker too, as the tick alone wouldn't show that the stored value was kept.
    EXPECT_TRUE(updates->automaticallyDownloads());
    automaticChecks->setChecked(true);
    EXPECT_TRUE(automaticInstall->isEnabled());
    EXPECT_TRUE(automaticInstall->isChecked());
}

// What a check found shows under its button, a newer version with its address as a link.
TEST_F(SettingsWindowTest, TheUpdateSectionShowsWhatTheCheckFound)
{
    QString why;
    // Gives nothing when the server cannot start; the reason is then in the text passed in and
    // goes into the failure message.
    const auto server = CannedHttpServer::start(&why);
    ASSERT_TRUE(server) << why.toStdString();
    // Switched off before start(), so that an outcome can come only from the clicks below.
    ASSERT_TRUE(defaults().setBoolean(AppUpdates::automaticChecksKey, false).ok());
    // The fixture's checker has no feed address, so this test makes its own, reading from the
    // local server and taking itself to be version 1.9.3.
    AppUpdates checker(defaults(), server->baseUrl().resolved(QUrl(QStringLiteral("/feed.json"))),
                       *AppVersion::parse(u"1.9.3"));
    checker.start();
    // Built directly, since the tab inside the fixture's window uses the other checker.
    const GeneralTab general(*app, checker, defaults());
    const QString outcome = QStringLiteral("updateOutcome");
    EXPECT_EQ(shown<QLabel>(&general, outcome), nullptr) << "nothing checked yet";
    QPushButton *check = spoken<QPushButton>(&general, QStringLiteral("Check for Updates…"));
    ASSERT_NE(check, nullptr);

    // What the server answers and the text the tab has to show for it.
    struct Case {
        CannedHttpServer::Response response;
        const char *shown;
    };
    // Version 2.0 is newer than 1.9.3, so it is offered as a link; the & between the address's
    // parameters becomes &amp; because the label's text is HTML. An empty list means there is
    // nothing newer, and a status of 500 is reported as such.
    const Case cases[] = {
        {{200, R"({"items":[{"version":"2.0","url":"https://example.org/q.tar.gz?a=1&b=2"}]})", {}, 0},
         R"(Quenlark 2.0 is available: <a href="https://example.org/q.tar.gz?a=1&amp;b=2">download it</a>.)"},
        {{200, R"({"items":[]})", {}, 0}, "Quenlark is up to date."},
        {{500, {}, {}, 0}, "The update server answered with status 500."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        // Set before the click, so the check finds the answer of this pass.
        server->answer(QStringLiteral("/feed.json"), c.response);
        ASSERT_TRUE(check->isEnabled());
        check->click();
        // The button is disabled while a check runs, and its return marks the end. This relies on
        // the click disabling it at once, as otherwise the wait would be over before the answer
        // came and the previous text would be read.
        ASSERT_TRUE(waitUntil([&] { return check->isEnabled(); }));
        EXPECT_EQ(shownText(&general, outcome), QLatin1String(c.shown));
    }
}

TEST_F(SettingsWindowTest, LaunchAtLoginShowsWhatTheModelHasAndWhyItFailed)
{
    const GeneralTab &general = *window().findChild<GeneralTab *>();
    QCheckBox *launchAtLogin = spoken<QCheckBox>(&general, QStringLiteral("Launch at login"));
    QCheckBox *autoConnect = spoken<QCheckBox>(&general, QStringLiteral("Connect to the last receiver automatically"));
    ASSERT_TRUE(launchAtLogin && autoConnect);
    // The error label is checked with isVisible() below, which is true only when the whole window
    // is on the screen.
    window().show(SettingsTab::general);
    // Makes the fake login item turn down the change, with this text as its reason.
    loginItem.refusal = QStringLiteral("Permission denied");
    launchAtLogin->click();
    // The click ticks the box first; it has to be unticked again when the change fails.
    EXPECT_FALSE(launchAtLogin->isChecked()) << "the switch shows what the system has";
    const auto labels = general.findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel *label) {
        // The reason given by the login item is appended to the fixed beginning of the message.
        return label->isVisible() && label->text() == AppModel::launchAtLoginFailedPrefix + "Permission denied";
    }));

    // With the refusal gone the same click succeeds, and both the box and the login item have to
    // say so.
    loginItem.refusal.reset();
    launchAtLogin->click();
    EXPECT_TRUE(launchAtLogin->isChecked());
    EXPECT_TRUE(loginItem.enabled);

    // Automatic connection is on by default, so a single click stores false.
    autoConnect->click();
    EXPECT_EQ(defaults().boolean(AppSettings::autoConnectKey), false);
}

TEST(BuildInfoTest, VersionAndAdapterCommitTexts)
{
    // The version comes first and the build in brackets; a question mark takes the place of
    // whichever is missing.
    EXPECT_EQ(BuildInfo::versionText(QStringLiteral("1.4"), QStringLiteral("27")), QStringLiteral("1.4 (27)"));
    EXPECT_EQ(BuildInfo::versionText(QStringLiteral("2.0"), std::nullopt), QStringLiteral("2.0 (?)"));
    EXPECT_EQ(BuildInfo::versionText(std::nullopt, std::nullopt), QStringLiteral("? (?)"));
    // A commit is cut to its first 7 characters, 0123456 of the 40 here, while a shorter text is
    // left whole.
    EXPECT_EQ(BuildInfo::adapterCommitText(QStringLiteral("0123456789abcdef0123456789abcdef01234567")),
              QStringLiteral("0123456"));
    EXPECT_EQ(BuildInfo::adapterCommitText(QStringLiteral("abc")), QStringLiteral("abc"));
    EXPECT_EQ(BuildInfo::adapterCommitText(std::nullopt), QStringLiteral("unknown"));
    // Without arguments the text describes the running build. Just the version is compared, as the
    // part in brackets isn't fixed here.
    EXPECT_TRUE(BuildInfo::versionText().startsWith(QStringLiteral("0.2.0 (")));
}

TEST_F(SettingsWindowTest, TheIgnoredListAddsOnceAndRemovesEveryCopy)
{
    // Stored before the section is built. The list has the same application twice, as a settings
    // file may, and one that isn't installed.
    ASSERT_TRUE(defaults().setStringList(AppSettings::ignoredAppsKey,
                                         {"com.spotify.client", "org.example.gone", "com.spotify.client"})
                    .ok());
    app->setMode(AppMode::receiver);
    const IgnoredAppsSection &section = *modes().findChild<IgnoredAppsSection *>();
    // Counts the writes instead of comparing the list, since storing the same list again would
    // otherwise go unnoticed.
    int writes = 0;
    QObject::connect(&defaults(), &UserDefaults::changed, [&](const QString &key) {
        // The signal comes for any key, so the others are left out; a match adds 1.
        writes += key == AppSettings::ignoredAppsKey;
    });

    nextChoice = QStringLiteral("org.example.gone");
    click(&section, QStringLiteral("Add app…"));
    EXPECT_EQ(writes, 0) << "an application already listed changes nothing";
    nextChoice.reset();
    click(&section, QStringLiteral("Add app…"));
    EXPECT_EQ(writes, 0) << "a cancelled choice changes nothing";

    // The rows follow the stored list, duplicate included. An installed application shows its
    // name, and the other one its id.
    ASSERT_EQ(shownNames(&section), (QStringList{"Spotify", "org.example.gone", "Spotify"}));
    // Looked for in the first row alone, because "Remove" stands in each of them. One click takes
    // out both copies of Spotify and leaves org.example.gone.
    click(section.findChildren<AppLabel *>().first()->parentWidget(), QStringLiteral("Remove"));
    EXPECT_EQ(defaults().stringList(AppSettings::ignoredAppsKey), QStringList{"org.example.gone"});
    nextChoice = QStringLiteral("tv.plex.desktop");
    click(&section, QStringLiteral("Add app…"));
    // The new application goes to the end, after the one that was there.
    EXPECT_EQ(defaults().stringList(AppSettings::ignoredAppsKey), (QStringList{"org.example.gone", "tv.plex.desktop"}));

    // Searched for again after the changes, as the rows found earlier may be gone.
    const auto rows = section.findChildren<AppLabel *>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(shownName(rows[0]), QStringLiteral("org.example.gone")) << "not installed: its id, no icon";
    EXPECT_FALSE(showsIcon(rows[0]));
    EXPECT_EQ(shownName(rows[1]), QStringLiteral("Plex"));
}

TEST_F(SettingsWindowTest, AnInstalledApplicationShowsItsIconAndName)
{
    // Given just the id; the name and the icon come from the desktop entry that InstalledApps
    // wrote.
    const AppLabel label(QStringLiteral("com.spotify.client"));
    EXPECT_EQ(shownName(&label), QStringLiteral("Spotify"));
    EXPECT_TRUE(showsIcon(&label));

    // NoDisplay marks an entry that menus leave out, and the chooser has to leave it out as well.
    installed.add(QStringLiteral("org.example.hidden"), QStringLiteral("Hidden"), QString(), QStringLiteral("NoDisplay=true\n"));
    installed.add(QStringLiteral("io.mpv.Mpv"), QStringLiteral("mpv Media Player"), QString());
    installed.add(QStringLiteral("org.gnome.Rhythmbox3"), QStringLiteral("Rhythmbox"), QString());
    const QList<AppChooser::Entry> entries = AppChooser::installed(DesktopEntry::dataDirectories());
    QStringList ids;
    for (const AppChooser::Entry &entry : entries)
        ids << entry.id;
    // Sorted by name: mpv Media Player, Plex, Rhythmbox, Spotify. A comparison by character codes
    // would put the lower-case mpv last, and sorting by id would put com.spotify.client first.
    EXPECT_EQ(ids, (QStringList{"io.mpv.Mpv", "tv.plex.desktop", "org.gnome.Rhythmbox3", "com.spotify.client"}))
        << "by name whatever the case, hidden ones left out";

    // Names line up whether an entry has an icon or not.
    AppChooser chooser(entries);
    auto *list = chooser.findChild<QListWidget *>();
    ASSERT_NE(list, nullptr);
    // Of these entries only Spotify has a picture, so the others need a placeholder to keep their
    // names in line with it.
    for (int row = 0; row < list->count(); ++row)
        EXPECT_FALSE(list->item(row)->icon().isNull()) << "every entry holds an icon's place: " << row;
}

TEST_F(SettingsWindowTest, TheFallbackPlayerIsStoredClearedAndOnlyPlexAsksForAToken)
{
    app->setMode(AppMode::receiver);
    const IgnoredAppsSection &section = *modes().findChild<IgnoredAppsSection *>();
    // Collects the titles on each call, since the buttons depend on whether a fallback player is
    // set.
    const auto buttonTitles = [&] {
        QStringList titles;
        for (QPushButton *button : section.findChildren<QPushButton *>())
            titles << button->text();
        return titles;
    };
    // With no fallback stored there is something to choose but nothing to clear.
    EXPECT_TRUE(buttonTitles().contains(QStringLiteral("Choose app…")));
    EXPECT_FALSE(buttonTitles().contains(QStringLiteral("Clear")));

    nextChoice = QStringLiteral("com.spotify.client");
    click(&section, QStringLiteral("Choose app…"));
    EXPECT_EQ(defaults().string(AppSettings::fallbackAppKey), QStringLiteral("com.spotify.client"));
    // The token field belongs to Plex, so another player doesn't bring it up.
    EXPECT_EQ(section.findChild<PlexTokenField *>(), nullptr);
    EXPECT_TRUE(buttonTitles().contains(QStringLiteral("Change…")));
    EXPECT_TRUE(buttonTitles().contains(QStringLiteral("Clear")));

    // Goes through "Change…", as "Choose app…" is offered only while no player is set.
    nextChoice = IgnoredAppsSection::plexDesktop;
    click(&section, QStringLiteral("Change…"));
    EXPECT_NE(section.findChild<PlexTokenField *>(), nullptr);

    click(&section, QStringLiteral("Clear"));
    // An undefined value means the key is gone; reading it as a text couldn't be told as clearly
    // from a stored empty one.
    EXPECT_TRUE(defaults().value(AppSettings::fallbackAppKey).isUndefined()) << "removed, not an empty text";
    EXPECT_EQ(section.findChild<PlexTokenField *>(), nullptr);
    EXPECT_TRUE(buttonTitles().contains(QStringLiteral("Choose app…")));
}

TEST_F(SettingsWindowTest, WithoutAnX11DisplayTheFallbackSaysItCannotWork)
{
    // Takes the variable out of the environment for this test. It stands before the section is
    // built, so that the section finds no display.
    ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
    ASSERT_TRUE(defaults().setString(AppSettings::fallbackAppKey, QStringLiteral("com.spotify.client")).ok());
    app->setMode(AppMode::receiver);
    const auto labels = modes().findChild<IgnoredAppsSection *>()->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel *label) { return label->text() == IgnoredAppsSection::noX11Text; }));
}

TEST_F(SettingsWindowTest, ThePlexTokenIsMaskedAndAFailedSaveKeepsWhatWasTyped)
{
    // No session bus: the secret store cannot be reached, so saving fails.
    ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=/nonexistent/bus"));
    // Made after the bus address is changed, and on its own without the window, as the field needs
    // nothing but the token store.
    PlexTokenField field(plexTokens);
    auto *text = field.findChild<QLineEdit *>();
    QPushButton *save = nullptr;
    // Picks the button by its visible text.
    for (QPushButton *button : field.findChildren<QPushButton *>())
        if (button->text() == QLatin1String("Save"))
            save = button;
    ASSERT_TRUE(text && save);
    EXPECT_EQ(text->echoMode(), QLineEdit::Password);
    EXPECT_EQ(text->placeholderText(), QStringLiteral("X-Plex-Token"));
    EXPECT_FALSE(save->isEnabled());
    // Spaces and a tab make the field non-empty, yet the button has to stay disabled.
    text->setText(QStringLiteral("   \t "));
    EXPECT_FALSE(save->isEnabled()) << "blanks are no token";

    text->setText(QStringLiteral("secret-token"));
    ASSERT_TRUE(save->isEnabled());
    save->click();
    // The field is never shown here, so isVisible() would be false for each label; isHidden()
    // tells whether the label itself has been hidden. The labels are collected on each call, as
    // the test waits for this to become true.
    const auto failureShown = [&] {
        const auto labels = field.findChildren<QLabel *>();
        return std::any_of(labels.begin(), labels.end(), [](QLabel *label) {
            return !label->isHidden() && label->text() == QStringLiteral("Could not save the token to the keyring.");
        });
    };
    // The store's answer comes after the click has returned, so the typed text is checked once the
    // failure shows.
    ASSERT_TRUE(waitUntil(failureShown));
    EXPECT_EQ(text->text(), QStringLiteral("secret-token"));
    EXPECT_EQ(text->placeholderText(), QStringLiteral("X-Plex-Token")) << "no token saved";
    EXPECT_TRUE(spoken<QPushButton>(&field, QStringLiteral("Remove"))->isHidden()) << "nothing to remove";
}

TEST_F(SettingsWindowTest, TheReceiverSectionShowsItsStatusCopiesTheKeyAndAsksBeforeANewOne)
{
    app->setMode(AppMode::receiver);
    // The key and the failure are separate results, so both are waited for before the section is
    // read.
    ASSERT_TRUE(waitUntil([&] { return receiver->key().has_value() && receiver->status().as<ReceiverModel::Status::Failed>(); }));
    const ReceiverSection &section = *modes().findChild<ReceiverSection *>();
    EXPECT_EQ(section.findChild<QLabel *>(QStringLiteral("receiverStatus"))->text(), ReceiverModel::adapterMissingText);

    click(&section, QStringLiteral("Copy"));
    EXPECT_EQ(QApplication::clipboard()->text(), receiver->key()->displayString());
    const auto labels = section.findChildren<QLabel *>();
    // Searched for by the key's text: some label of the section has to carry the same key that was
    // copied.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [&](QLabel *label) { return label->text() == receiver->key()->displayString(); }));

    // A copy, since the model's own key changes further down and is compared with this one.
    const PairingKey old = *receiver->key();
    click(&section, QStringLiteral("New key…"));
    // The click returns while the question is still open, so the test can find the dialog as a
    // child of the section and answer it.
    auto *dialog = section.findChild<QMessageBox *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(), QStringLiteral("Create a new pairing key?"));
    EXPECT_EQ(dialog->informativeText(), QStringLiteral("Controllers paired with the old key will have to pair again."));
    dialog->button(QMessageBox::Cancel)->click();
    // Waits until the dialog is really gone; otherwise the search after the next click could find
    // this one instead of the new one.
    EXPECT_TRUE(waitUntil([&] { return section.findChild<QMessageBox *>() == nullptr; }));
    EXPECT_EQ(receiver->key(), old) << "cancelled: the key stays";

    click(&section, QStringLiteral("New key…"));
    dialog = section.findChild<QMessageBox *>();
    ASSERT_NE(dialog, nullptr);
    QAbstractButton *create = nullptr;
    // Cancel is one of Qt's standard buttons, but this one has a text of its own and is found by
    // it.
    for (QAbstractButton *button : dialog->buttons())
        if (button->text() == QLatin1String("Create new key"))
            create = button;
    ASSERT_NE(create, nullptr);
    // The role marks the answer as the one that discards something, here the old key.
    EXPECT_EQ(dialog->buttonRole(create), QMessageBox::DestructiveRole);
    create->click();
    // The key is asked for first, because an empty optional also differs from the old key and
    // would end the wait before a new one exists.
    ASSERT_TRUE(waitUntil([&] { return receiver->key() && receiver->key() != old; }));
}

TEST_F(SettingsWindowTest, TheControllerKeySectionTakesAKeyForTheSelectedReceiver)
{
    // No mode is set in this test: the controller's section is there by default.
    const ControllerKeySection &section = *modes().findChild<ControllerKeySection *>();
    QLineEdit &key = *spoken<QLineEdit>(&section, QStringLiteral("Key"));
    // Found while hidden, so the same label can be checked at each step below.
    const QLabel &invalid = *spoken<QLabel>(&section, QStringLiteral("That is not a valid key."));
    // The window isn't shown in this test, so visibility is asked relative to the section.
    const auto visibleText = [&](const QString &text) {
        const auto labels = section.findChildren<QLabel *>();
        return std::any_of(labels.begin(), labels.end(),
                           [&](QLabel *label) { return label->isVisibleTo(&section) && label->text() == text; });
    };
    EXPECT_TRUE(visibleText(QStringLiteral("Pick a receiver in the tray popover first.")));
    EXPECT_FALSE(key.isVisibleTo(&section));

    // Gives Den a port without completing a connection, so the receiver stays selected with no key
    // and no pairing.
    const SilentReceiver silent;
    harness.discover({receiverAt(QStringLiteral("Den"), silent.port())});
    harness.model.select(receiverAt(QStringLiteral("Den"), silent.port()));
    // Without a selected receiver a key would belong to nobody; the field appears once there is
    // one.
    ASSERT_TRUE(waitUntil([&] { return harness.model.selected().has_value(); }));
    EXPECT_TRUE(visibleText(QStringLiteral("Den")));
    EXPECT_EQ(key.placeholderText(), QStringLiteral("XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"));
    QPushButton *saveKey = nullptr;
    for (QPushButton *button : section.findChildren<QPushButton *>())
        if (button->text() == QLatin1String("Save key"))
            saveKey = button;
    ASSERT_NE(saveKey, nullptr);
    // Blanks count as nothing typed, so there is nothing to save.
    key.setText(QStringLiteral("    "));
    EXPECT_FALSE(saveKey->isEnabled());

    // Any other text enables the button; whether it is a key is decided when it is saved.
    key.setText(QStringLiteral("not a key"));
    saveKey->click();
    EXPECT_FALSE(invalid.isHidden());
    EXPECT_EQ(key.text(), QStringLiteral("not a key")) << "kept for correction";

    const QString typed = PairingKey::generate()->displayString();
    // Separates the two kinds of failure: the text is a valid key, but the store won't take it.
    harness.keyStore.refusal = QStringLiteral("locked");
    key.setText(typed);
    saveKey->click();
    EXPECT_TRUE(invalid.isHidden()) << "a valid key that could not be stored is not invalid";
    // The refusal arrives later than the click, so the field is checked after it, when the text
    // still has to be there.
    ASSERT_TRUE(waitUntil([&] { return harness.model.lastError().has_value(); }));
    EXPECT_EQ(key.text(), typed) << "kept until the store has it";

    harness.keyStore.refusal.reset();
    // Typed in lower case this time. The key is the same, and the last check finds it stored in
    // its usual form.
    key.setText(typed.toLower());
    // Sends the field's signal by name, as pressing Enter would, so saving without the button is
    // covered too.
    QMetaObject::invokeMethod(&key, "returnPressed");
    EXPECT_TRUE(invalid.isHidden());
    ASSERT_TRUE(waitUntil([&] { return harness.keyStore.keys.count(QStringLiteral("Den")) == 1; }));
    // The field is emptied once the store has the key, which may be after the key itself appears
    // there.
    EXPECT_TRUE(waitUntil([&] { return key.text().isEmpty(); }));
    EXPECT_EQ(harness.keyStore.keys.at(QStringLiteral("Den")).displayString(), typed);
}

// Each tab in a light and a dark palette, for a look at what a user sees.
TEST_F(SettingsWindowTest, Screenshots)
{
    // A fixed style makes the pictures independent of the desktop they are taken on. It is set
    // before the palette is read, as the standard palette comes from the style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette light = QApplication::style()->standardPalette();
    const QPalette dark = darkPalette();

    // Fills the tabs with content: an ignored application, Plex as fallback so that its token
    // field shows, and the mode with both sections.
    ASSERT_TRUE(defaults().setStringList(AppSettings::ignoredAppsKey, {"com.spotify.client"}).ok());
    ASSERT_TRUE(defaults().setString(AppSettings::fallbackAppKey, IgnoredAppsSection::plexDesktop).ok());
    app->setMode(AppMode::both);
    const SilentReceiver silent;
    harness.discover({receiverAt(QStringLiteral("Living Room"), silent.port())});
    harness.model.select(receiverAt(QStringLiteral("Living Room"), silent.port()));
    // The receiver's name and the key both appear in the Modes tab, so the pictures wait for them.
    ASSERT_TRUE(waitUntil([&] { return harness.model.selected().has_value() && receiver->key().has_value(); }));

    QDir().mkpath(QStringLiteral(QUENLARK_SCREENSHOTS));
    for (const auto &[paletteName, palette] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
        QApplication::setPalette(palette);
        // A new window for each palette, built after the palette is set, so that its widgets and
        // icons are made for it.
        SettingsWindow settings(*app, *updates, defaults(), *shortcuts, plexTokens);
        settings.show(SettingsTab::general);
        for (const auto &[tab, tabName] : {std::pair{SettingsTab::general, "general"}, std::pair{SettingsTab::modes, "modes"},
                                           std::pair{SettingsTab::shortcuts, "shortcuts"}}) {
            settings.show(tab);
            // Lets the tab be laid out before it is drawn.
            QApplication::processEvents();
            const QString file =
                QStringLiteral(QUENLARK_SCREENSHOTS "/settings-%1-%2.png").arg(QLatin1String(tabName), QLatin1String(paletteName));
            // Named after the tab and the palette, as in settings-modes-dark.png.
            EXPECT_TRUE(settings.grab().save(file)) << file.toStdString();
            // The whole content of a scrolling tab, too, to see what is below the fold.
            auto *area = qobject_cast<QScrollArea *>(settings.findChild<QTabWidget *>()->currentWidget());
            // This asks each tab's page to be a scroll area, as the next lines use its content and
            // viewport.
            ASSERT_NE(area, nullptr);
            const QString whole = QStringLiteral(QUENLARK_SCREENSHOTS "/settings-%1-%2-content.png")
                                      .arg(QLatin1String(tabName), QLatin1String(paletteName));
            // Draws the widget inside the scroll area at its full height, so the picture, such as
            // settings-modes-dark-content.png, may be taller than the window.
            EXPECT_TRUE(area->widget()->grab().save(whole));
            // The smallest width the content can take has to fit into the visible part; a wider
            // one would be cut off or need scrolling sideways.
            EXPECT_LE(area->widget()->minimumSizeHint().width(), area->viewport()->width())
                << tabName << ": nothing is cut off at the side";
        }
    }
    // The loop ends with the dark palette set for the whole application, so tests that run later
    // get the light one back.
    QApplication::setPalette(light);
}
