/*
 * Builds the popover once and afterwards only shows, hides or enables its parts. The constructor
 * creates the widgets and the create methods lay them out and connect them. From then on refresh
 * picks the visible parts from the app's mode, the stored mode setting and the state of the update
 * check, while showKey follows the receiver's pairing key. Buttons that lead to settings go
 * through open, and the two first-start buttons go through choose, which stores the answer and so
 * ends the first start.
 */
#include "Quenlark/ui/PopoverView.h"

#include "Quenlark/AppModel.h"
#include "Quenlark/AppSettings.h"
#include "Quenlark/AppUpdates.h"
#include "Quenlark/ReceiverModel.h"
#include "Quenlark/UserDefaults.h"
#include "Quenlark/ui/Appearance.h"
#include "Quenlark/ui/ControllerSection.h"
#include "Quenlark/ui/CopyKeyButton.h"
#include "Quenlark/ui/PointerCursor.h"
#include "Quenlark/ui/ReceiverPicker.h"
#include "Quenlark/ui/ReceiverStatusLines.h"
#include "Quenlark/ui/Symbols.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenlark {

namespace {

constexpr int headerSpacing = 10;
constexpr int titleSpacing = 6;
constexpr int headerIconSize = 18;
constexpr int headerButtonSize = 20;
constexpr int firstStartSpacing = 8;
constexpr int keyRowSpacing = 8;

} // namespace

// Members are initialised in the order the class declares them, so m_receiverSummary and
// m_firstStart must stay declared before the widgets that take them as parents. The three header
// buttons are not in this list: createHeader sets them.
PopoverView::PopoverView(AppModel &app, AppUpdates &updates, UserDefaults &defaults,
                         std::function<void(SettingsTab)> openSettings, std::chrono::milliseconds refreshInterval,
                         QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_defaults(defaults)
    , m_appUpdates(updates)
    , m_openSettings(std::move(openSettings))
    , m_picker(new ReceiverPicker(app.controller(), this))
    , m_title(new QLabel(QStringLiteral("Quenlark"), this))
    , m_controller(new ControllerSection(app.controller(), defaults, refreshInterval, this))
    , m_receiverSummary(new QWidget(this))
    , m_receiverLines(new ReceiverStatusLines(app.receiver(), m_receiverSummary))
    , m_firstStart(new QWidget(this))
    , m_becomeReceiver(new QPushButton(tr("Make this computer a receiver"), m_firstStart))
    , m_controlOther(new QPushButton(tr("Control another computer"), m_firstStart))
    , m_key(new QLabel(m_receiverSummary))
    , m_copyKey(new CopyKeyButton(m_receiverSummary))
{
    setFixedWidth(popoverWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    // Must come before the refresh at the end, which uses m_updates and expects m_title to sit in
    // its own row.
    layout->addLayout(createHeader());
    createFirstStart();
    layout->addWidget(m_firstStart);
    layout->addWidget(m_controller);
    createReceiverSummary();
    layout->addWidget(m_receiverSummary);

    connect(&m_app, &AppModel::modeChanged, this, &PopoverView::refresh);
    connect(&m_appUpdates, &AppUpdates::canCheckChanged, this, &PopoverView::refresh);
    // The signals report later changes only; this call sets the first state.
    refresh();
}

// The picker and the title row have the same stretch, and refresh shows exactly one of them. A
// hidden widget takes no room in a layout, so the visible one fills the space left of the buttons.
QLayout *PopoverView::createHeader()
{
    auto *header = new QHBoxLayout;
    header->setSpacing(headerSpacing);
    header->addWidget(m_picker, 1);
    header->addWidget(createTitleRow(), 1);
    m_updates = iconButton(QStringLiteral("arrow.down.circle"), tr("Check for Updates…"));
    m_settings = iconButton(QStringLiteral("gearshape"), tr("Settings"));
    m_quit = iconButton(QStringLiteral("power"), tr("Quit"));
    header->addWidget(m_updates);
    header->addWidget(m_settings);
    header->addWidget(m_quit);
    // What the check finds shows in the update section of the General tab.
    connect(m_updates, &QToolButton::clicked, this, [this] {
        open(SettingsTab::general);
        m_appUpdates.checkForUpdates();
    });
    connect(m_settings, &QToolButton::clicked, this, [this] { open(SettingsTab::general); });
    connect(m_quit, &QToolButton::clicked, this, [] { QCoreApplication::quit(); });
    return header;
}

QWidget *PopoverView::createTitleRow()
{
    Appearance::style(m_title, Appearance::TextSize::headline);
    // Measured after the title has its headline style, so that the symbol is as high as the text
    // beside it.
    const int titleIcon = QFontMetrics(m_title->font()).height();
    auto *titleSymbol = new QLabel(this);
    titleSymbol->setPixmap(Symbols::pixmap(QStringLiteral("appletvremote.gen4.fill"), titleIcon,
                                           palette().color(QPalette::WindowText), devicePixelRatioF()));
    titleSymbol->setObjectName(QStringLiteral("titleSymbol"));
    auto *titleRow = new QWidget(this);
    auto *titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(titleSpacing);
    titleSymbol->setParent(titleRow);
    // The title started as a child of the popover itself. refresh hides the title and its symbol
    // together through m_title->parentWidget(), so without this move it would hide the whole
    // popover.
    m_title->setParent(titleRow);
    titleLayout->addWidget(titleSymbol);
    titleLayout->addWidget(m_title);
    titleLayout->addStretch(1);
    return titleRow;
}

// Fills the panel that asks for a mode. It is built on every start, and refresh decides whether it
// is seen.
void PopoverView::createFirstStart()
{
    m_firstStart->setObjectName(QStringLiteral("firstStart"));
    auto *firstColumn = new QVBoxLayout(m_firstStart);
    firstColumn->setContentsMargins(0, 0, 0, 0);
    firstColumn->setSpacing(firstStartSpacing);
    auto *question = new QLabel(tr("What should this computer do?"), m_firstStart);
    Appearance::style(question, Appearance::TextSize::headline);
    question->setWordWrap(true);
    firstColumn->addWidget(question);
    auto *explanation = new QLabel(tr("A receiver lets paired computers control what plays on it; a "
                                                  "controller drives another computer's music from here. "
                                                  "Settings > Modes can change this later, or do both."),
                                   m_firstStart);
    Appearance::style(explanation, Appearance::TextSize::caption, Appearance::secondary(palette()));
    explanation->setWordWrap(true);
    firstColumn->addWidget(explanation);
    // Both buttons already have m_firstStart as parent, so hiding that widget hides them too.
    for (QPushButton *button : {m_becomeReceiver, m_controlOther}) {
        PointerCursor::apply(button, true);
        firstColumn->addWidget(button);
    }
    connect(m_becomeReceiver, &QPushButton::clicked, this, [this] { choose(AppMode::receiver); });
    connect(m_controlOther, &QPushButton::clicked, this, [this] { choose(AppMode::controller); });
}

// Everything here is a child of m_receiverSummary, so refresh switches the divider, status lines,
// key and key buttons with one call.
void PopoverView::createReceiverSummary()
{
    auto *summary = new QVBoxLayout(m_receiverSummary);
    summary->setContentsMargins(0, 0, 0, 0);
    summary->setSpacing(spacing);
    auto *divider = new QFrame(m_receiverSummary);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    summary->addWidget(divider);
    summary->addWidget(m_receiverLines);
    // The key on a line of its own: its 29 characters need the whole width.
    m_key->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The key can be selected by hand as well as copied with the button.
    m_key->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_key->setAccessibleName(tr("Pairing key"));
    summary->addWidget(m_key);
    summary->addLayout(createKeyRow());
}

QLayout *PopoverView::createKeyRow()
{
    auto *keyRow = new QHBoxLayout;
    keyRow->setSpacing(keyRowSpacing);
    m_copyKey->setObjectName(QStringLiteral("copyKey"));
    PointerCursor::apply(m_copyKey, true);
    m_copyKey->setToolTip(tr("Copy the pairing key"));
    keyRow->addWidget(m_copyKey);
    // The key is read at the time of the click, so a key that changed since the popover was built
    // is copied in its present form. Without a key the click does nothing.
    connect(m_copyKey, &QPushButton::clicked, this, [this] {
        if (const std::optional<PairingKey> &key = m_app.receiver().key())
            m_copyKey->copy(*key);
    });
    connect(&m_app.receiver(), &ReceiverModel::keyChanged, this, &PopoverView::showKey);
    // Shows the key that may already be there; keyChanged covers the later ones.
    showKey();
    keyRow->addWidget(createPairingKeyLink());
    keyRow->addStretch(1);
    return keyRow;
}

// A push button made to look like a link: flat, without border or padding, and in the palette's
// link colour. It keeps a button's keyboard focus and click handling, and opens the Modes tab.
QPushButton *PopoverView::createPairingKeyLink()
{
    auto *pairingKey = new QPushButton(tr("Pairing key…"), m_receiverSummary);
    pairingKey->setFlat(true);
    pairingKey->setObjectName(QStringLiteral("pairingKeyLink"));
    pairingKey->setFont(Appearance::font(pairingKey->font(), Appearance::TextSize::caption));
    QPalette link = pairingKey->palette();
    // A button draws its label in ButtonText, so the link colour has to be copied into that role.
    link.setColor(QPalette::ButtonText, link.color(QPalette::Link));
    pairingKey->setPalette(link);
    pairingKey->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    PointerCursor::apply(pairingKey, true);
    connect(pairingKey, &QPushButton::clicked, this, [this] { open(SettingsTab::modes); });
    return pairingKey;
}

// Makes one header button. The symbol is drawn in the window's text colour and at the screen's
// pixel ratio, so that it stays sharp on scaled displays.
QToolButton *PopoverView::iconButton(const QString &symbol, const QString &tooltip)
{
    auto *button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setIcon(
        QIcon(Symbols::pixmap(symbol, headerIconSize, palette().color(QPalette::WindowText), devicePixelRatioF())));
    button->setIconSize(QSize(headerIconSize, headerIconSize));
    // Plain buttons need no frame's padding; the header keeps room for the picker.
    button->setFixedSize(headerButtonSize, headerButtonSize);
    button->setToolTip(tooltip);
    // The button has no text, so the tooltip also serves as the name a screen reader speaks.
    button->setAccessibleName(tooltip);
    PointerCursor::apply(button, true);
    return button;
}

void PopoverView::open(SettingsTab tab)
{
    // The model is told first, and only when the tab differs, so that opening the tab already
    // selected does not set it again.
    if (m_app.settingsTab() != tab)
        m_app.setSettingsTab(tab);
    // An empty std::function throws when called, so a view made without a callback only selects
    // the tab.
    if (m_openSettings)
        m_openSettings(tab);
}

// Until there is a key the label shows an ellipsis and the copy button is disabled.
void PopoverView::showKey()
{
    const std::optional<PairingKey> &key = m_app.receiver().key();
    m_key->setText(key ? key->displayString() : QStringLiteral("…"));
    m_copyKey->setEnabled(key.has_value());
}

// Answers the first-start question. The setting is written even if the mode stays the same,
// because refresh takes a missing setting as a first start and would go on asking.
void PopoverView::choose(AppMode mode)
{
    m_app.setMode(mode);
    // setMode keeps nothing when the mode does not change.
    (void)m_defaults.setString(AppSettings::appModeKey, AppModes::rawValue(mode));
    // Called directly because picking the mode already in use need not raise modeChanged, yet the
    // question must disappear.
    refresh();
}

// Derives all visibility from current state, so it can be called at any time and in any order.
// With no stored mode and a mode other than receiver, the question and the picker show while the
// controller section stays hidden. Once that mode is stored, the controller section takes the
// question's place. In receiver mode the title and the summary show instead.
void PopoverView::refresh()
{
    const bool firstStart = !m_defaults.string(AppSettings::appModeKey).has_value();
    m_firstStart->setVisible(firstStart);
    // Any other mode, including doing both, gets the controller's view.
    const bool receiverOnly = m_app.mode() == AppMode::receiver;
    m_picker->setVisible(!receiverOnly);
    m_title->parentWidget()->setVisible(receiverOnly);
    m_controller->setVisible(!receiverOnly && !firstStart);
    m_receiverSummary->setVisible(receiverOnly);
    // The update button is disabled while no check can be started, and absent altogether without a
    // feed.
    m_updates->setEnabled(m_appUpdates.canCheck());
    m_updates->setVisible(m_appUpdates.hasFeed());
}

} // namespace quenlark
