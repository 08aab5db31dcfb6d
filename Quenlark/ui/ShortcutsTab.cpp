/*
 * Builds the rows of the shortcuts page and keeps them in step with GlobalShortcuts and the stored
 * settings. The constructor decides which controls the rows get, createRows makes them and files
 * them in maps by command, and showTitles then fills in the texts. An edit goes through record to
 * GlobalShortcuts; changes there come back through its signals to the recorders and to the notice
 * about taken keys. An event filter on the recorders switches the recording mode of
 * GlobalShortcuts with the focus, and the destructor takes the filter away and ends that mode.
 */
#include "Quenlark/ui/ShortcutsTab.h"

#include "Quenlark/AppSettings.h"
#include "Quenlark/Hotkeys.h"
#include "Quenlark/UserCommands.h"
#include "Quenlark/UserDefaults.h"
#include "Quenlark/ui/FormText.h"
#include "Quenlark/ui/GlobalShortcuts.h"
#include "Quenlark/ui/PointerCursor.h"
#include "Quenlark/ui/ShortcutRecorder.h"
#include "protocol/RemoteError.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenlark {

namespace {

constexpr int rowSpacing = 4;
// Room beside the combination for the field's frame.
constexpr int recorderPadding = 16;

} // namespace

bool ShortcutsTab::runsUnderXwayland()
{
    // Both tests are needed: a plain X11 session also uses the xcb platform, and a native Wayland
    // client also has WAYLAND_DISPLAY set.
    return QGuiApplication::platformName() == QLatin1String("xcb") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

ShortcutsTab::ShortcutsTab(GlobalShortcuts &shortcuts, UserDefaults &defaults, QWidget *parent, Session session)
    : QWidget(parent), m_shortcuts(shortcuts), m_defaults(defaults),
      m_takenNotice(FormText::caption(QString(), FormText::Tone::orange, this)),
      m_error(FormText::caption(QString(), FormText::Tone::red, this))
{
    auto *column = new QVBoxLayout(this);
    auto *box = new QGroupBox(tr("Global shortcuts"), this);
    auto *boxColumn = new QVBoxLayout(box);
    // Read once, so the controls a row has stay the same for the life of the tab.
    const bool grabs = shortcuts.grabsKeys();
    if (!grabs)
        boxColumn->addWidget(FormText::caption(tr(qUtf8Printable(noGrabsText)), FormText::Tone::normal, box));
    const bool xwayland = session == Session::xwayland;
    if (grabs && xwayland)
        boxColumn->addWidget(FormText::caption(tr(qUtf8Printable(xwaylandText)), FormText::Tone::orange, box));
    // Plain X11 gives (true, false), recorders only; Xwayland with grabs gives (true, true), both;
    // no grabs gives (false, true), commands only.
    boxColumn->addLayout(createRows(box, grabs, !grabs || xwayland));
    m_takenNotice->setObjectName(QStringLiteral("takenNotice"));
    boxColumn->addWidget(m_takenNotice);
    boxColumn->addWidget(m_error);
    column->addWidget(box);
    column->addStretch(1);
    m_error->hide();

    // The volume step is not an argument of Hotkeys::all, but commandLine receives the defaults as
    // a whole, so a new step rewrites the rows too.
    connect(&defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == AppSettings::skipShortSeconds.key || key == AppSettings::skipLongSeconds.key
            || key == AppSettings::volumeStepPercent.key)
            showTitles();
    });
    // Also runs for a change that record made itself. This does not loop: setKeySequence does not
    // emit editingFinished, the signal that leads to record. A tab without recorders gets null
    // from the map and does nothing.
    connect(&shortcuts, &GlobalShortcuts::combinationChanged, this, [this](UserCommand command) {
        if (ShortcutRecorder *recorder = m_recorders.value(command))
            recorder->setKeySequence(m_shortcuts.combination(command));
    });
    connect(&shortcuts, &GlobalShortcuts::takenChanged, this, &ShortcutsTab::showTaken);
    // Must come after createRows, as it writes into the labels the maps hold. It also sets the
    // first state of the taken notice.
    showTitles();
}

QGridLayout *ShortcutsTab::createRows(QWidget *box, bool grabs, bool commands)
{
    // Made without a parent; the box takes it over when the constructor adds it to the box's
    // column.
    auto *rows = new QGridLayout;
    rows->setColumnStretch(0, 1);
    rows->setVerticalSpacing(rowSpacing);
    int row = 0;
    for (UserCommand shortcut : Hotkeys::commands()) {
        auto *title = new QLabel(box);
        title->setObjectName(QStringLiteral("title:") + UserCommands::row(shortcut).name);
        m_titles.insert(shortcut, title);
        rows->addWidget(title, row, 0);
        if (grabs) {
            rows->addWidget(createRecorder(shortcut, box), row, 1);
            rows->addWidget(createClearButton(shortcut, box), row, 2);
        }
        // With both controls a shortcut takes two grid rows: the first has its recorder on row 0
        // and its command on row 1, the second uses rows 2 and 3. The command then spans all three
        // columns.
        if (commands) {
            // Beside the title, or under the recorder's row.
            if (grabs)
                rows->addWidget(createCommandLine(shortcut, box), ++row, 0, 1, 3);
            else
                rows->addWidget(createCommandLine(shortcut, box), row, 1);
        }
        ++row;
    }
    return rows;
}

ShortcutRecorder *ShortcutsTab::createRecorder(UserCommand shortcut, QWidget *box)
{
    auto *recorder = new ShortcutRecorder(m_shortcuts.combination(shortcut), box);
    // Clearing goes through the row's own button only.
    recorder->setClearButtonEnabled(false);
    recorder->setObjectName(QStringLiteral("recorder:") + UserCommands::row(shortcut).name);
    // Wide enough for the longest default, the long skips' five parts.
    recorder->setMinimumWidth(recorder->fontMetrics().horizontalAdvance(
                                  ShortcutRecorder::shown(Hotkeys::defaultCombination(UserCommand::forward20)))
                              + recorderPadding);
    m_recorders.insert(shortcut, recorder);
    // Connected after the recorder has been given its stored combination, so filling it stores
    // nothing.
    connect(recorder, &QKeySequenceEdit::editingFinished, this, [this, shortcut] { record(shortcut); });
    recorder->installEventFilter(this);
    return recorder;
}

QPushButton *ShortcutsTab::createClearButton(UserCommand shortcut, QWidget *box)
{
    auto *clear = new QPushButton(tr("Clear"), box);
    clear->setObjectName(QStringLiteral("clear:") + UserCommands::row(shortcut).name);
    clear->setFlat(true);
    PointerCursor::apply(clear, true);
    m_clearButtons.insert(shortcut, clear);
    // Clearing the field does not emit editingFinished, so the empty combination is handed to
    // record here.
    connect(clear, &QPushButton::clicked, this, [this, shortcut] {
        m_recorders.value(shortcut)->clear();
        record(shortcut);
    });
    return clear;
}

QLabel *ShortcutsTab::createCommandLine(UserCommand shortcut, QWidget *box)
{
    auto *command = new QLabel(box);
    command->setObjectName(QStringLiteral("command:") + UserCommands::row(shortcut).name);
    command->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Selectable, so that the command can be copied into another program's settings. Its text
    // comes from showTitles.
    command->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_commandLines.insert(shortcut, command);
    return command;
}

bool ShortcutsTab::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed and still reaches the recorder. When the focus moves from one
    // recorder to another, FocusOut comes before FocusIn, so recording ends up on. Hide is handled
    // as well, so that a recorder that disappears does not leave recording on.
    if (event->type() == QEvent::FocusIn)
        m_shortcuts.setRecording(true);
    else if (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide)
        m_shortcuts.setRecording(false);
    return QWidget::eventFilter(watched, event);
}

ShortcutsTab::~ShortcutsTab()
{
    // Closing the window takes the focus from a recorder, and a recorder that
    // loses the focus reports its editing finished: to a tab whose maps are gone.
    for (ShortcutRecorder *recorder : std::as_const(m_recorders)) {
        // The recorders are children and are deleted by the base class, after the maps of this
        // class have been destroyed.
        disconnect(recorder, nullptr, this, nullptr);
        recorder->removeEventFilter(this);
    }
    // With the filters removed, no later FocusOut would end the recording, so it is ended here.
    m_shortcuts.setRecording(false);
}

// Writes the texts that depend on settings. Each command that Hotkeys::all lists needs a title
// from createRows, as the title is used without a null check; recorder, button and command line
// may be absent.
void ShortcutsTab::showTitles()
{
    const qint64 shortSkip = AppSettings::integer(m_defaults, AppSettings::skipShortSeconds);
    const qint64 longSkip = AppSettings::integer(m_defaults, AppSettings::skipLongSeconds);
    for (const Hotkeys::Listing &listing : Hotkeys::all(shortSkip, longSkip)) {
        m_titles.value(listing.command)->setText(listing.label);
        // A screen reader names the recorder and its button by the row's title.
        if (ShortcutRecorder *recorder = m_recorders.value(listing.command))
            recorder->setAccessibleName(listing.label);
        if (QPushButton *clear = m_clearButtons.value(listing.command))
            clear->setAccessibleName(tr("Clear %1").arg(listing.label));
        if (QLabel *command = m_commandLines.value(listing.command))
            command->setText(Hotkeys::commandLine(listing.command, m_defaults));
    }
    // The notice quotes the row titles, so it is rebuilt once they have changed.
    showTaken();
}

void ShortcutsTab::showTaken()
{
    // Two taken shortcuts titled A and B are named as "A, B"; with none the notice is hidden.
    QStringList titles;
    for (UserCommand shortcut : m_shortcuts.taken())
        titles.append(m_titles.value(shortcut)->text());
    m_takenNotice->setVisible(!titles.isEmpty());
    m_takenNotice->setText(tr("Another program already uses the keys of %1. Record other keys here.")
                               .arg(titles.join(QStringLiteral(", "))));
}

// Stores what the recorder holds, for a finished edit and for Clear alike. A success hides the
// message of an earlier failure.
void ShortcutsTab::record(UserCommand shortcut)
{
    ShortcutRecorder *recorder = m_recorders.value(shortcut);
    const Result<void> stored = m_shortcuts.setCombination(shortcut, recorder->keySequence());
    m_error->setVisible(!stored.ok());
    if (!stored.ok()) {
        m_error->setText(tr("Could not save the shortcut: %1").arg(RemoteError::userMessage(stored.error())));
        // Nothing was stored, so the field goes back to the combination that GlobalShortcuts still
        // has.
        recorder->setKeySequence(m_shortcuts.combination(shortcut));
    }
}

} // namespace quenlark
