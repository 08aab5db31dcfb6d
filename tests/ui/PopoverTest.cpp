/*
 * Drives the popover through its widgets and checks what it shows against the models and a
 * receiver played by the test. A case builds a PopoverScene, feeds it discovered receivers or
 * messages, waits until the model has taken them in, and then reads titles, tooltips, colours and
 * buttons. The PopoverStatus cases run once per theme and save screenshots under the theme's name,
 * while the plain Popover cases run once. Widgets are found by spoken name or object name, and a
 * widget that may be hidden is told apart from one that shows. Network results arrive through the
 * event loop, so they are waited for.
 */
#include "Quenlark/AppMode.h"
#include "Quenlark/AppModel.h"
#include "Quenlark/AppSettings.h"
#include "Quenlark/ReceiverModel.h"
#include "Quenlark/ui/Appearance.h"
#include "Quenlark/ui/ControllerSection.h"
#include "Quenlark/ui/NowPlayingView.h"
#include "Quenlark/ui/PairingForm.h"
#include "Quenlark/ui/PopoverView.h"
#include "Quenlark/ui/Progress.h"
#include "Quenlark/ui/ReceiverPicker.h"
#include "Quenlark/ui/ReceiverStatusLines.h"
#include "Quenlark/ui/StatusMessage.h"
#include "Quenlark/ui/StatusView.h"
#include "Quenlark/ui/TransportView.h"
#include "Quenlark/ui/VolumeView.h"
#include "support/DarkPalette.h"
#include "support/Wait.h"
#include "ui/PopoverScene.h"
#include "ui/Reach.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quenlark;
using namespace quenlark::test;

namespace {

enum class Theme { light, dark };

// Generated on the first call and kept for the whole run, so that a ScriptedReceiver and the
// scene's key store given denKey() agree on the key. A key from another generate() call serves as
// the wrong one.
const PairingKey &denKey()
{
    static const PairingKey key = *PairingKey::generate();
    return key;
}

// Den found and selected with no key kept: the popover's pairing form, once
// the model asks for a key; null when it never does.
PairingForm *pairingFormForDen(PopoverScene &scene, const ScriptedReceiver &den)
{
    // The port is the one the scripted receiver listens on, so selecting Den leads to a real
    // connection attempt.
    scene.h.discover({receiverAt(QStringLiteral("Den"), den.port())});
    scene.h.model.select(scene.h.model.receivers().first());
    if (!waitUntil([&] { return scene.h.model.needsPairing(); }))
        return nullptr;
    return scene.view->findChild<PairingForm *>();
}

// Whether the form says that what was typed is no key.
bool invalidShown(PairingForm *form)
{
    // spoken() finds hidden widgets too, so finding the label is not enough and its visibility is
    // asked for separately.
    const QLabel *invalid = spoken<QLabel>(form, QStringLiteral("That is not a valid key."));
    return invalid && invalid->isVisibleTo(form);
}

// The controller's status as the popover shows it: the detail empty and the
// button null while hidden.
struct Status {
    QString title;
    QString detail;
    QPushButton *button;
    bool spinner;
    QPixmap icon; // null while none shows
};

// The connection dot's colour, where its centre is drawn, and its tooltip.
struct Dot {
    QColor color;
    QString tooltip;
};

// The popover in one theme, saving what it shows under that theme's name.
class PopoverStatus : public ::testing::TestWithParam<Theme> {
protected:
    // The palette belongs to the whole application, so the old one is kept for TearDown(). The
    // theme is set before a test builds its scene, so the widgets start out in it.
    void SetUp() override
    {
        m_saved = QApplication::palette();
        QApplication::setPalette(GetParam() == Theme::dark ? darkPalette() : QApplication::style()->standardPalette());
    }
    void TearDown() override { QApplication::setPalette(m_saved); }

    // Adds the theme to the name: "searching" in the dark theme is saved as
    // popover-searching-dark.png, so the two runs of a test don't overwrite each other's pictures.
    void save(PopoverScene &scene, const QString &name)
    {
        scene.save(QStringLiteral("popover-") + name + (GetParam() == Theme::dark ? QStringLiteral("-dark")
                                                                                   : QStringLiteral("-light")));
    }

    // Takes a snapshot of the status. It doesn't follow later changes, so tests call it again
    // after each step. The title is read whether it shows or not; the other parts count while they
    // are visible.
    static Status message(PopoverScene &scene)
    {
        auto *message = scene.view->findChild<StatusMessage *>();
        return {message->findChild<QLabel *>(QStringLiteral("statusTitle"))->text(),
                shownText(message, QStringLiteral("statusDetail")),
                shown<QPushButton>(message, QStringLiteral("statusButton")), shown<QProgressBar>(message) != nullptr,
                shown<QLabel>(message, QStringLiteral("statusIcon"))
                    ? message->findChild<QLabel *>(QStringLiteral("statusIcon"))->pixmap()
                    : QPixmap()};
    }
    // Reads the colour from the drawn pixmap, at its centre, where the smoothed edge of the dot
    // doesn't mix in. The coordinates are the image's own pixels, so half its width and height is
    // the middle at any screen scale.
    static Dot dot(PopoverScene &scene)
    {
        const auto *label = scene.view->findChild<QLabel *>(QStringLiteral("connectionDot"));
        const QImage drawn = label->pixmap().toImage();
        return {drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), label->toolTip()};
    }

    // Connected to "Den" over TLS with the right key.
    static void connectDen(PopoverScene &scene, ScriptedReceiver &den)
    {
        // The ASSERT macros need a function that returns void, which is why this helper returns
        // nothing.
        ASSERT_TRUE(scene.h.connectToDen(den, denKey()));
    }

    // The application's palette from before the test.
    QPalette m_saved;
};

// Names the runs after the theme, so a case appears as Themes/PopoverStatus.<case>/light and
// /dark, which can be used to filter for one of them.
INSTANTIATE_TEST_SUITE_P(Themes, PopoverStatus, ::testing::Values(Theme::light, Theme::dark),
                         [](const auto &info) { return info.param == Theme::dark ? "dark" : "light"; });

} // namespace

TEST_P(PopoverStatus, WithoutReceiversItSearchesAndAfterTheGracePeriodFindsNone)
{
    {
        // With an hour of grace the search cannot run out while the test looks at it. The second
        // scene below has 1 ms and so reaches the other state almost at once.
        PopoverScene scene(quickDurations(1h));
        EXPECT_EQ(shownText(scene.view.get(), QStringLiteral("noReceivers")), QStringLiteral("Searching for receivers…"));
        EXPECT_EQ(message(scene).title, QStringLiteral("Looking for receivers…"));
        EXPECT_TRUE(message(scene).spinner);
        EXPECT_EQ(dot(scene).tooltip, QStringLiteral("Connecting"));
        EXPECT_EQ(dot(scene).color, QColor(0xf0, 0x8c, 0x00));
        save(scene, QStringLiteral("searching"));
    }

    PopoverScene scene(quickDurations(1ms));
    // The grace period ends through the event loop, so its end is waited for before the texts are
    // read.
    ASSERT_TRUE(waitUntil([&] { return scene.h.model.searchGraceOver(); }));
    EXPECT_EQ(shownText(scene.view.get(), QStringLiteral("noReceivers")), QStringLiteral("No receivers found"));
    EXPECT_EQ(message(scene).title, QStringLiteral("No receivers found"));
    // Compares with the symbol drawn afresh in the secondary colour of the view's palette, so a
    // colour that doesn't follow the theme fails in one of the two runs.
    EXPECT_TRUE(isSymbol(message(scene).icon, QStringLiteral("wifi.exclamationmark"), StatusMessage::iconSize,
                         Appearance::secondary(scene.view->palette())));
    // The button is null while hidden; stopping here keeps the lines below from using a null
    // pointer.
    ASSERT_NE(message(scene).button, nullptr);
    EXPECT_EQ(message(scene).button->text(), QStringLiteral("Try again"));
    EXPECT_EQ(dot(scene).tooltip, QStringLiteral("Not connected"));
    // Without a connection the dot is told by its faintness, less than half opaque, rather than by
    // one exact colour.
    EXPECT_LT(dot(scene).color.alphaF(), 0.5);
    save(scene, QStringLiteral("none-found"));

    // Discovery has already been started by now, so the count is taken just before the click and
    // one more is expected after it.
    const int browses = scene.h.browses;
    message(scene).button->click();
    EXPECT_EQ(scene.h.browses, browses + 1) << "Try again restarts discovery";
}

TEST_P(PopoverStatus, ARememberedReceiverIsLookedForThenReportedInvisible)
{
    // Stores the name of a receiver used before, then reports a different one. The list is then
    // not empty, yet the remembered Studio is missing from it, which is the case the two titles
    // below are about.
    const auto rememberStudio = [](PopoverScene &scene) {
        ASSERT_TRUE(scene.h.defaults.setValue(AppSettings::lastReceiverNameKey, QStringLiteral("Studio")));
        scene.h.discover({receiverAt(QStringLiteral("Den"), 1)});
    };
    {
        PopoverScene scene(quickDurations(1h));
        rememberStudio(scene);
        EXPECT_EQ(message(scene).title, QStringLiteral("Looking for Studio…"));
    }

    PopoverScene scene(quickDurations(1ms));
    rememberStudio(scene);
    // The same setup as above, but past the grace period, when the title turns from looking for
    // Studio to saying it isn't visible.
    ASSERT_TRUE(waitUntil([&] { return scene.h.model.searchGraceOver(); }));
    EXPECT_EQ(message(scene).title, QStringLiteral("Studio isn't visible"));
    EXPECT_EQ(message(scene).detail, QStringLiteral("Check that it is on and awake, on the same network, and that "
                                                      "Quenlark is running there."));
    save(scene, QStringLiteral("not-visible"));
}

TEST_P(PopoverStatus, ReceiversWithoutASelectionAskForOne)
{
    PopoverScene scene;
    scene.h.discover({receiverAt(QStringLiteral("Den"), 1), receiverAt(QStringLiteral("Studio"), 2)});
    EXPECT_EQ(message(scene).title, QStringLiteral("Pick a receiver"));
    EXPECT_EQ(message(scene).detail, QStringLiteral("Choose a computer from the list above."));
    // Found by its accessible name, as what a combo box speaks as its name here is its current
    // text.
    QComboBox *picker = spoken<QComboBox>(scene.view.get(), QStringLiteral("Receiver"));
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->isVisibleTo(scene.view.get()));
    // "Choose…" takes the first place, so two receivers make three entries: Den stands at 1 and
    // Studio at 2.
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("Choose…"));
    EXPECT_EQ(picker->itemText(2), QStringLiteral("Studio"));
    EXPECT_EQ(picker->accessibleName(), QStringLiteral("Receiver"));
    EXPECT_EQ(picker->currentIndex(), 0);
    save(scene, QStringLiteral("pick-a-receiver"));

    // "Choose…" selects nothing; a receiver is selected.
    emit picker->activated(0);
    EXPECT_FALSE(scene.h.model.selected().has_value());
    // Qt sends activated() when a user picks an entry. Emitted by hand it doesn't move the current
    // index, so the picker has to go by the index it is given: 2 is the second receiver, Studio.
    emit picker->activated(2);
    ASSERT_TRUE(scene.h.model.selected().has_value());
    EXPECT_EQ(scene.h.model.selected()->name, QStringLiteral("Studio"));

    // Choosing "Choose…" then leaves Studio selected, and the picker says so.
    picker->setCurrentIndex(0);
    // setCurrentIndex() doesn't send activated(), so both steps are needed to act like a user. The
    // picker now shows "Choose…" while the model still holds Studio, and handling the signal has
    // to bring the two together again.
    emit picker->activated(0);
    EXPECT_EQ(scene.h.model.selected()->name, QStringLiteral("Studio"));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Studio"));
}

TEST_P(PopoverStatus, ThePairingFormRejectsTextThatIsNoKeyAndGoesAwayWithAValidOne)
{
    PopoverScene scene;
    ScriptedReceiver den(denKey());
    PairingForm *form = pairingFormForDen(scene, den);
    // Null when the model never asked for a key; nothing below makes sense without the form.
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->isVisibleTo(scene.view.get()));
    QLineEdit *field = form->findChild<QLineEdit *>();
    QPushButton *pair = spoken<QPushButton>(form, QStringLiteral("Pair"));
    // Both are used without further checks from here on.
    ASSERT_TRUE(field && pair);
    EXPECT_EQ(shownText(form, QStringLiteral("prompt")), QStringLiteral("Enter the pairing key shown on Den."));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"));
    EXPECT_FALSE(invalidShown(form));
    save(scene, QStringLiteral("pairing"));

    field->setText(QStringLiteral("abc"));
    // Stands for pressing Enter in the field; the Pair button is tried further down, so both ways
    // to submit are covered.
    emit field->returnPressed();
    EXPECT_TRUE(invalidShown(form));
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    save(scene, QStringLiteral("pairing-invalid"));

    EXPECT_EQ(field->selectedText(), QStringLiteral("abc")) << "selected, to be typed over";

    // A valid key the store refuses stays, to be saved again without typing.
    scene.h.keyStore.refusal = QStringLiteral("The keyring is locked.");
    field->setText(denKey().displayString());
    pair->click();
    // The store's refusal reaches the model later than the click, so the field is checked after
    // the error has arrived, when an early clearing would show.
    ASSERT_TRUE(waitUntil([&] { return scene.h.model.lastError().has_value(); }));
    EXPECT_EQ(field->text(), denKey().displayString());
    EXPECT_TRUE(form->isVisibleTo(scene.view.get()));

    // The field isn't touched between the two clicks, so the second one proves that the kept text
    // alone is enough to pair.
    scene.h.keyStore.refusal.reset();
    pair->click();
    EXPECT_FALSE(invalidShown(form));
    // The scripted receiver has to take the connection before the model can report it as
    // connected.
    ASSERT_TRUE(den.accept());
    ASSERT_TRUE(scene.h.waitForConnection(LinkState::connected));
    // Success hides the form without deleting it, so the pointer can still be used here.
    EXPECT_FALSE(form->isVisibleTo(scene.view.get()));
}

// A key typed wrong but valid is stored, and the receiver refuses it: when
// the form comes back it holds that key, selected, to be corrected.
TEST(Popover, AKeyTheReceiverRefusedComesBackSelectedInTheForm)
{
    PopoverScene scene;
    ScriptedReceiver den(denKey());
    PairingForm *form = pairingFormForDen(scene, den);
    ASSERT_NE(form, nullptr);
    QLineEdit *field = form->findChild<QLineEdit *>();
    ASSERT_NE(field, nullptr);
    // A generated key is well formed, so the form accepts it and the model stores it. It differs
    // from denKey(), so the receiver is what turns it down.
    const QString typo = PairingKey::generate()->displayString();
    field->setText(typo);
    spoken<QPushButton>(form, QStringLiteral("Pair"))->click();
    ASSERT_TRUE(den.accept());
    ASSERT_TRUE(scene.h.waitForConnection(LinkState::keyMismatch));

    // Dropping the stored key makes the model ask for one again, which brings back the same form.
    // The text has to have survived the time it was hidden, and being selected it is replaced by
    // the first key typed.
    scene.h.model.forgetSelected();
    ASSERT_TRUE(form->isVisibleTo(scene.view.get()));
    EXPECT_EQ(field->text(), typo);
    EXPECT_EQ(field->selectedText(), typo);
}

TEST_P(PopoverStatus, AWrongKeySaysSoAndEnteringItAgainShowsTheForm)
{
    PopoverScene scene;
    ScriptedReceiver den(denKey());
    // The wrong key is put straight into the store, so selecting Den connects without asking and
    // the form plays no part until the button brings it up.
    scene.h.keyStore.keys.insert_or_assign(QStringLiteral("Den"), *PairingKey::generate());
    scene.h.discover({receiverAt(QStringLiteral("Den"), den.port())});
    scene.h.model.select(scene.h.model.receivers().first());
    den.accept();
    ASSERT_TRUE(scene.h.waitForConnection(LinkState::keyMismatch));
    EXPECT_EQ(message(scene).title, QStringLiteral("The pairing key doesn't match"));
    EXPECT_EQ(message(scene).detail,
              QStringLiteral("The key on Den may have changed. Enter the current key from its Settings > Modes."));
    EXPECT_EQ(dot(scene).tooltip, QStringLiteral("Not connected"));
    save(scene, QStringLiteral("key-mismatch"));

    // Null while the button is hidden, and the next lines use it.
    ASSERT_NE(message(scene).button, nullptr);
    EXPECT_EQ(message(scene).button->text(), QStringLiteral("Enter key again"));
    message(scene).button->click();
    ASSERT_TRUE(waitUntil([&] { return shown<PairingForm>(scene.view.get()) != nullptr; }));
    // Entering the key again means the refused one is removed first; otherwise the model would
    // have a key and no reason to ask.
    EXPECT_EQ(scene.h.keyStore.keys.count(QStringLiteral("Den")), 0u);
}

TEST_P(PopoverStatus, AReceiverThatDoesNotAnswerIsGreyAndSaysSo)
{
    // A connect timeout of 150 ms brings the failure quickly, while 2 s until the next try leaves
    // time to read and save the state before it changes back to connecting.
    PopoverScene scene({.retryDelay = 2s, .errorDuration = 300ms, .searchGrace = 100ms, .connectTimeout = 150ms});
    // Gives Den a port to connect to but doesn't complete the connection, so the attempt ends by
    // the timeout rather than by a refusal.
    SilentReceiver silent;
    scene.h.keyStore.keys.insert_or_assign(QStringLiteral("Den"), denKey());
    scene.h.discover({receiverAt(QStringLiteral("Den"), silent.port())});
    scene.h.model.select(scene.h.model.receivers().first());
    // Read straight after selecting, before the timeout has had a chance to run out.
    EXPECT_EQ(message(scene).title, QStringLiteral("Connecting to Den…"));
    ASSERT_TRUE(scene.h.waitForConnection(LinkState::noAnswer));
    EXPECT_EQ(message(scene).title, QStringLiteral("Den isn't answering"));
    EXPECT_EQ(message(scene).detail,
              QStringLiteral("It is on the network but not responding. Trying again automatically."));
    EXPECT_EQ(dot(scene).tooltip, QStringLiteral("Not connected"));
    save(scene, QStringLiteral("no-answer"));
}

TEST_P(PopoverStatus, ConnectedItShowsWhatPlaysAndSendsTheControls)
{
    // An error lasts 5 s here, so the one sent at the end is still showing when it is read. The
    // long connect timeout leaves room for the TLS handshake.
    PopoverScene scene({.retryDelay = 5s, .errorDuration = 5s, .searchGrace = 100ms, .connectTimeout = 5s});
    ScriptedReceiver den(denKey());
    connectDen(scene, den);
    // The searches below start from this section, so a widget elsewhere in the popover cannot
    // answer in its place.
    QWidget *section = scene.view->findChild<ControllerSection *>();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(dot(scene).tooltip, QStringLiteral("Connected"));
    EXPECT_EQ(dot(scene).color, QColor(0x2f, 0xb3, 0x4f));
    // Before the first state the volume row shows.
    EXPECT_NE(shown<VolumeView>(section), nullptr);
    EXPECT_EQ(shownText(section, QStringLiteral("nothingPlaying")), QStringLiteral("Nothing playing"));

    RemoteState state;
    state.nowPlaying = song();
    state.volume = 0.4;
    ASSERT_TRUE(den.send(RemoteMessage::state(state)));
    // The player's readable name travels apart from the state. It is sent second on the same
    // connection, so once the model has the name it has the state as well, and a single wait
    // covers both.
    ASSERT_TRUE(den.send(RemoteMessage::appIcon({QStringLiteral("io.mpv.Mpv"), QStringLiteral("mpv Media Player"), {}})));
    ASSERT_TRUE(waitUntil([&] { return scene.h.model.appNames().size() == 1; }));
    EXPECT_EQ(shownToolTip(section, QStringLiteral("title")), QStringLiteral("Clair de lune"));
    EXPECT_EQ(shownToolTip(section, QStringLiteral("artist")), QStringLiteral("Claude Debussy"));
    EXPECT_EQ(shownToolTip(section, QStringLiteral("player")), QStringLiteral("mpv Media Player"));
    ASSERT_NE(shown<Progress>(section), nullptr);
    // The whole length stands at the end: 300 s is 5:00. The time left would be 300 - 75 = 225 s,
    // or 3:45.
    EXPECT_EQ(shown<Progress>(section)->trailingText(), QStringLiteral("5:00"));
    QToolButton *stop = spoken<QToolButton>(section, QStringLiteral("Stop"));
    ASSERT_NE(stop, nullptr);
    // The button exists but stays hidden for mpv; the same pointer is checked again once Plex
    // plays.
    EXPECT_FALSE(stop->isVisibleTo(scene.view.get()));
    QToolButton *mute = spoken<QToolButton>(section, QStringLiteral("Mute"));
    ASSERT_NE(mute, nullptr);
    // At a volume of 0.4 the button carries the speaker with one wave. The expected picture uses
    // the button's own text colour, so the check holds in both themes.
    EXPECT_TRUE(isSymbol(mute->icon().pixmap(QSize(VolumeView::iconSize, VolumeView::iconSize)),
                         QStringLiteral("speaker.wave.1.fill"), VolumeView::iconSize,
                         mute->palette().color(QPalette::WindowText)));
    save(scene, QStringLiteral("playing"));

    // These are the names a screen reader speaks. "Pause" sends the play/pause toggle, "Back 20
    // seconds" a skip of -20, and "Mute" an explicit mute, as the sound is on.
    for (const char *control : {"Pause", "Back 20 seconds", "Next", "Mute"}) {
        QToolButton *button = spoken<QToolButton>(section, QLatin1String(control));
        ASSERT_NE(button, nullptr) << control;
        button->click();
    }
    // The commands cross the connection, so the test waits for four of them; comparing the whole
    // list then checks their order too.
    ASSERT_TRUE(waitUntil([&] { return den.commands().size() == 4; }));
    EXPECT_EQ(den.commands(), (QList<RemoteCommand>{RemoteCommand::togglePlayPause(), RemoteCommand::skip(-20),
                                                    RemoteCommand::next(), RemoteCommand::setMuted(true)}));

    // A Plex player can stop; without volume control the row goes.
    state.nowPlaying = song(QStringLiteral("tv.plex.desktop"));
    // Changed together with the player so that one message covers both: Stop appears and the
    // volume row disappears.
    state.volumeAvailable = false;
    ASSERT_TRUE(den.send(RemoteMessage::state(state)));
    // The state before had volume control, so seeing the flag false proves that the new state has
    // arrived.
    ASSERT_TRUE(waitUntil([&] { return !scene.h.model.state()->volumeAvailable; }));
    EXPECT_TRUE(stop->isVisibleTo(scene.view.get()));
    EXPECT_EQ(stop->toolTip(), QStringLiteral("Stop"));
    EXPECT_EQ(shown<VolumeView>(section), nullptr);
    // No name was sent for this player over the connection, and still "Plex" shows rather than its
    // id.
    EXPECT_EQ(shownToolTip(section, QStringLiteral("player")), QStringLiteral("Plex"));
    save(scene, QStringLiteral("playing-plex"));

    // Nothing plays, and the playing app is ignored there.
    RemoteState ignored;
    // A fresh state holds no playing piece, so the popover falls back to the text explaining why
    // nothing shows.
    ignored.ignoredApp = QStringLiteral("com.spotify.client");
    ignored.fallbackControl = true;
    ASSERT_TRUE(den.send(RemoteMessage::state(ignored)));
    ASSERT_TRUE(waitUntil([&] { return scene.h.model.state()->ignoredApp.has_value(); }));
    // No name was sent for this application either, so its id stands in the text. The second line
    // comes from fallbackControl.
    EXPECT_EQ(shownText(section, QStringLiteral("nothingPlaying")),
              QStringLiteral("Ignored on this receiver: com.spotify.client\nPlay/pause goes to the fallback player."));
    save(scene, QStringLiteral("ignored"));

    // The receiver's error shows in red under the rest.
    ASSERT_TRUE(den.send(RemoteMessage::error(QStringLiteral("Nothing is playing."))));
    // The error is kept apart from the state, so it is waited for by itself.
    ASSERT_TRUE(waitUntil([&] { return scene.h.model.lastError().has_value(); }));
    EXPECT_EQ(shownText(section, QStringLiteral("error")), QStringLiteral("Nothing is playing."));
}

TEST_P(PopoverStatus, ALostConnectionReconnectsInOrange)
{
    // With 5 s between tries the lost state stays long enough to be read and saved before a new
    // attempt.
    PopoverScene scene({.retryDelay = 5s, .errorDuration = 300ms, .searchGrace = 100ms, .connectTimeout = 5s});
    {
        // The receiver lives in this block alone; its destruction at the closing brace is what
        // breaks the connection.
        ScriptedReceiver den(denKey());
        connectDen(scene, den);
    }
    ASSERT_TRUE(scene.h.waitForConnection(LinkState::lost));
    EXPECT_EQ(message(scene).title, QStringLiteral("Connection to Den was lost"));
    EXPECT_EQ(message(scene).detail, QStringLiteral("Reconnecting…"));
    EXPECT_TRUE(message(scene).spinner);
    EXPECT_EQ(dot(scene).tooltip, QStringLiteral("Connecting"));
    save(scene, QStringLiteral("lost"));
}

TEST_P(PopoverStatus, ReceiverModeShowsTheTitleAndTheReceiverSummary)
{
    PopoverScene scene;
    scene.app->setMode(AppMode::receiver);
    const QLabel *title = spoken<QLabel>(scene.view.get(), QStringLiteral("Quenlark"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isVisibleTo(scene.view.get()));
    // shown() gives null both for a hidden widget and for a missing one, so either way of leaving
    // out the controller's part passes.
    EXPECT_EQ(shown<ReceiverPicker>(scene.view.get()), nullptr);
    EXPECT_EQ(shown<ControllerSection>(scene.view.get()), nullptr);
    // The scene's receiver model is given no adapter paths, so it ends up failed, but some time
    // after the mode is set.
    ASSERT_TRUE(waitUntil([&] { return scene.receiver->status().as<ReceiverModel::Status::Failed>() != nullptr; }));
    EXPECT_EQ(shownText(scene.view.get(), QStringLiteral("receiverStatus")), ReceiverModel::adapterMissingText);
    save(scene, QStringLiteral("receiver-mode"));

    auto *pairingKey = scene.view->findChild<QPushButton *>(QStringLiteral("pairingKeyLink"));
    ASSERT_NE(pairingKey, nullptr);
    EXPECT_EQ(pairingKey->text(), QStringLiteral("Pairing key…"));
    pairingKey->click();
    // Both have to agree: the callback asks for the window at a tab, and the model remembers that
    // tab.
    EXPECT_EQ(scene.opened, QList<SettingsTab>{SettingsTab::modes});
    EXPECT_EQ(scene.app->settingsTab(), SettingsTab::modes);
}

// Nobody has to find the Modes tab: the first popover asks what this computer does.
TEST(Popover, TheFirstStartAsksWhatThisComputerDoesWithTwoButtons)
{
    // One answer to the question: which button is clicked and the mode it has to set.
    struct Case {
        bool receiver;
        AppMode mode;
    };
    for (const Case &c : {Case{true, AppMode::receiver}, Case{false, AppMode::controller}}) {
        SCOPED_TRACE(c.receiver);
        // The second argument leaves the mode unset, and a new scene per answer makes sure the
        // first choice doesn't carry over to the second.
        PopoverScene scene(quickDurations(), true);
        QWidget *firstStart = shown<QWidget>(scene.view.get(), QStringLiteral("firstStart"));
        ASSERT_NE(firstStart, nullptr);
        EXPECT_EQ(shown<ControllerSection>(scene.view.get()), nullptr);
        QPushButton *becomeReceiver = spoken<QPushButton>(firstStart, QStringLiteral("Make this computer a receiver"));
        QPushButton *controlOther = spoken<QPushButton>(firstStart, QStringLiteral("Control another computer"));
        ASSERT_TRUE(becomeReceiver && controlOther);
        // Both passes show the same question, so one picture is enough.
        if (c.receiver)
            scene.save(QStringLiteral("popover-first-start"));
        (c.receiver ? becomeReceiver : controlOther)->click();
        EXPECT_EQ(scene.app->mode(), c.mode);
        // The mode is also read back from the settings in its stored form, which the next start
        // would go by.
        EXPECT_EQ(scene.h.defaults.string(AppSettings::appModeKey), AppModes::rawValue(c.mode)) << "chosen for good";
        EXPECT_FALSE(firstStart->isVisibleTo(scene.view.get()));
    }
}

TEST(Popover, AReceiverShowsItsPairingKeyWithACopyButtonThatSaysCopied)
{
    PopoverScene scene;
    scene.app->setMode(AppMode::receiver);
    // The key is there some time after the mode is set, so it is waited for before it is read.
    ASSERT_TRUE(waitUntil([&] { return scene.receiver->key().has_value(); }));
    const QString key = scene.receiver->key()->displayString();
    // The label's text is the key itself, so it is found by the name a screen reader gives it.
    const QLabel *shownKey = spoken<QLabel>(scene.view.get(), QStringLiteral("Pairing key"));
    QPushButton *copy = shown<QPushButton>(scene.view.get(), QStringLiteral("copyKey"));
    ASSERT_TRUE(shownKey && copy);
    ASSERT_TRUE(shownKey->isVisibleTo(scene.view.get()));
    EXPECT_EQ(shownKey->text(), key);
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), key);
    // "Copied" has to stand there as soon as the click returns. It gives way to "Copy" later,
    // which is waited for below, so the order of the two checks matters.
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));
    scene.save(QStringLiteral("popover-receiver-key"));
    EXPECT_TRUE(waitUntil([&] { return copy->text() == QStringLiteral("Copy"); }));
}

TEST(Popover, HeaderButtonsHaveTheirTooltipsAndUpdatesNeedAFeed)
{
    PopoverScene scene;
    QToolButton *updates = spoken<QToolButton>(scene.view.get(), QStringLiteral("Check for Updates…"));
    QToolButton *settings = spoken<QToolButton>(scene.view.get(), QStringLiteral("Settings"));
    QToolButton *quit = spoken<QToolButton>(scene.view.get(), QStringLiteral("Quit"));
    ASSERT_TRUE(updates && settings && quit);
    EXPECT_EQ(updates->toolTip(), QStringLiteral("Check for Updates…"));
    EXPECT_EQ(settings->toolTip(), QStringLiteral("Settings"));
    EXPECT_EQ(quit->toolTip(), QStringLiteral("Quit"));
    EXPECT_FALSE(updates->isEnabled());
    EXPECT_FALSE(updates->isVisibleTo(scene.view.get())) << "no feed in this build: not offered";
    // Set to another tab first, so that General below can come only from the click.
    scene.app->setSettingsTab(SettingsTab::modes);
    settings->click();
    EXPECT_EQ(scene.opened, QList<SettingsTab>{SettingsTab::general});
    EXPECT_EQ(scene.app->settingsTab(), SettingsTab::general);
    // The width is fixed; the height below is worked out for the same 300.
    EXPECT_EQ(scene.view->width(), 300);
}

// The popover keeps its top edge while its content grows and shrinks.
TEST(Popover, TheWindowFollowsItsContentDownwards)
{
    // The hour of grace keeps the searching text in place, so the first height is that of the
    // short content.
    PopoverScene scene(quickDurations(1h));
    scene.view->move(200, 30);
    // Lets the move take effect before the position is read as the one to be kept.
    QApplication::processEvents();
    const QPoint topLeft = scene.view->pos();
    const int searching = scene.view->height();
    scene.h.discover({receiverAt(QStringLiteral("Den"), 1), receiverAt(QStringLiteral("Studio"), 2)});
    // The window is resized after the content has changed, when events run, so the test waits
    // until its height is what the content needs at a width of 300.
    ASSERT_TRUE(waitUntil([&] { return scene.view->height() == scene.view->heightForWidth(300); }, 3s));
    EXPECT_GT(scene.view->height(), searching) << "the picker and the detail make it taller";
    EXPECT_EQ(scene.view->pos(), topLeft);
}
