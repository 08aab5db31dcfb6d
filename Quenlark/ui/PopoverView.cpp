/*
 * Builds the popover: a header with icon buttons, and below it either the controller section or a
 * short receiver summary. Both variants are made once in the constructor, and refresh() only
 * switches which one is visible, along with the matching header part. It runs again when the mode
 * changes or when the possibility of an update check does. The settings button and the pairing key
 * link both go through open(), each with its own tab.
 */
#include "Quenlark/ui/PopoverView.h"

#include "Quenlark/AppModel.h"
#include "Quenlark/AppUpdates.h"
#include "Quenlark/ui/Appearance.h"
#include "Quenlark/ui/ControllerSection.h"
#include "Quenlark/ui/PointerCursor.h"
#include "Quenlark/ui/ReceiverPicker.h"
#include "Quenlark/ui/ReceiverStatusLines.h"
#include "Quenlark/ui/Symbols.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenlark {

PopoverView::PopoverView(AppModel &app, AppUpdates &updates, UserDefaults &defaults,
                         std::function<void(SettingsTab)> openSettings, std::chrono::milliseconds refreshInterval,
                         QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_appUpdates(updates)
    , m_openSettings(std::move(openSettings))
    , m_picker(new ReceiverPicker(app.controller(), this))
    , m_title(new QLabel(QStringLiteral("Quenlark"), this))
    , m_controller(new ControllerSection(app.controller(), defaults, refreshInterval, this))
    , m_receiverSummary(new QWidget(this))
    , m_receiverLines(new ReceiverStatusLines(app.receiver(), m_receiverSummary))
{
    setFixedWidth(popoverWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    // The picker and the title row both get stretch 1, but refresh() shows only one of them. That
    // one takes the free width and keeps the icon buttons at the right edge.
    header->addWidget(m_picker, 1);
    Appearance::style(m_title, Appearance::TextSize::headline);
    // The symbol is as tall as a line of the title, so the title's font has to be styled before it
    // is measured.
    const int titleIcon = QFontMetrics(m_title->font()).height();
    auto *titleSymbol = new QLabel(this);
    titleSymbol->setPixmap(Symbols::pixmap(QStringLiteral("appletvremote.gen4.fill"), titleIcon,
                                           palette().color(QPalette::WindowText), devicePixelRatioF()));
    titleSymbol->setObjectName(QStringLiteral("titleSymbol"));
    auto *titleRow = new QWidget(this);
    auto *titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(6);
    titleSymbol->setParent(titleRow);
    // refresh() reaches this row through the title's parent, so the title must stay a direct child
    // of it. Hiding the row then hides the symbol as well.
    m_title->setParent(titleRow);
    titleLayout->addWidget(titleSymbol);
    titleLayout->addWidget(m_title);
    titleLayout->addStretch(1);
    header->addWidget(titleRow, 1);
    // The icon buttons are made here and not in the initialiser list, and must exist before the
    // connections below and the first refresh().
    m_updates = iconButton(QStringLiteral("arrow.down.circle"), QStringLiteral("Check for Updates…"));
    m_settings = iconButton(QStringLiteral("gearshape"), QStringLiteral("Settings"));
    m_quit = iconButton(QStringLiteral("power"), QStringLiteral("Quit"));
    header->addWidget(m_updates);
    header->addWidget(m_settings);
    header->addWidget(m_quit);
    layout->addLayout(header);
    connect(m_updates, &QToolButton::clicked, this, [this] {
        activateWindow();
        m_appUpdates.checkForUpdates();
    });
    connect(m_settings, &QToolButton::clicked, this, [this] { open(SettingsTab::general); });
    connect(m_quit, &QToolButton::clicked, this, [] { QCoreApplication::quit(); });

    layout->addWidget(m_controller);

    auto *summary = new QVBoxLayout(m_receiverSummary);
    summary->setContentsMargins(0, 0, 0, 0);
    summary->setSpacing(spacing);
    auto *divider = new QFrame(m_receiverSummary);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    summary->addWidget(divider);
    summary->addWidget(m_receiverLines);
    auto *pairingKey = new QPushButton(QStringLiteral("Pairing key…"), m_receiverSummary);
    pairingKey->setFlat(true);
    pairingKey->setObjectName(QStringLiteral("pairingKeyLink"));
    pairingKey->setFont(Appearance::font(pairingKey->font(), Appearance::TextSize::caption));
    // Works on a copy of the button's palette and gives the text the link colour, so that the flat
    // button reads as a link.
    QPalette link = pairingKey->palette();
    link.setColor(QPalette::ButtonText, link.color(QPalette::Link));
    pairingKey->setPalette(link);
    pairingKey->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    PointerCursor::apply(pairingKey, true);
    summary->addWidget(pairingKey, 0, Qt::AlignLeft);
    // The link leads to the modes tab, while the gear button opens the general one.
    connect(pairingKey, &QPushButton::clicked, this, [this] { open(SettingsTab::modes); });
    layout->addWidget(m_receiverSummary);

    // Both signals share one slot, which sets everything from the current state, so it does not
    // matter which of them fired or how often.
    connect(&m_app, &AppModel::modeChanged, this, &PopoverView::refresh);
    connect(&m_appUpdates, &AppUpdates::canCheckChanged, this, &PopoverView::refresh);
    refresh();
}

QToolButton *PopoverView::iconButton(const QString &symbol, const QString &tooltip)
{
    auto *button = new QToolButton(this);
    button->setAutoRaise(true);
    // The symbol is drawn in the palette's text colour and for the pixel ratio found at the time
    // of this call.
    button->setIcon(QIcon(Symbols::pixmap(symbol, 18, palette().color(QPalette::WindowText), devicePixelRatioF())));
    button->setIconSize(QSize(18, 18));
    // Plain buttons need no frame's padding; the header keeps room for the picker.
    button->setFixedSize(20, 20);
    button->setToolTip(tooltip);
    // The button has no text of its own, so the tooltip also serves as its name for assistive
    // tools.
    button->setAccessibleName(tooltip);
    PointerCursor::apply(button, true);
    return button;
}

void PopoverView::open(SettingsTab tab)
{
    // An unchanged tab is not set again. The model is updated before the callback, so code run by
    // the callback already finds the new tab there.
    if (m_app.settingsTab() != tab)
        m_app.setSettingsTab(tab);
    // The callback may be empty; then only the tab in the model changes.
    if (m_openSettings)
        m_openSettings(tab);
}

void PopoverView::refresh()
{
    // Only the pure receiver mode gets the summary; every other mode shows the picker and the
    // controller section.
    const bool receiverOnly = m_app.mode() == AppMode::receiver;
    m_picker->setVisible(!receiverOnly);
    m_title->parentWidget()->setVisible(receiverOnly);
    m_controller->setVisible(!receiverOnly);
    m_receiverSummary->setVisible(receiverOnly);
    // This applies in every mode, since the header buttons are never hidden here.
    m_updates->setEnabled(m_appUpdates.canCheck());
}

} // namespace quenlark
