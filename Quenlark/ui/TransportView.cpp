/*
 * Shows the playback buttons and sends a RemoteCommand to the model for each click. The
 * constructor builds both rows once; after that refresh() alone updates icons, names, visibility
 * and enabled state from the model's state and the stored skip amounts. m_skips and amounts()
 * share one order, which ties each skip button to its value. A change of a skip setting refreshes
 * the view by itself, but a change of the model's state needs a call to refresh() from outside.
 */
#include "Quenlark/ui/TransportView.h"

#include "Quenlark/AppSettings.h"
#include "Quenlark/ControllerModel.h"
#include "Quenlark/UserDefaults.h"
#include "Quenlark/ui/Appearance.h"
#include "Quenlark/ui/PointerCursor.h"
#include "Quenlark/ui/SkipSymbol.h"
#include "Quenlark/ui/Symbols.h"
#include "desktop/PlayerCapabilities.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace quenlark {

namespace {

constexpr int transportIcon = 22;
constexpr int rowSpacing = 10;
// The skips and play/pause sit close; the track buttons below spread out.
constexpr int playRowSpacing = 14;
constexpr int trackRowSpacing = 32;
// The button is larger than its icon: (44 − 26) / 2 leaves 9 pixels on each side.
constexpr int playPauseSize = 44;
constexpr int playPauseIcon = 26;

// Read as stored, not clamped: the settings window writes only sensible values.
qint64 stored(const UserDefaults &defaults, const AppSettings::IntegerSetting &setting)
{
    return defaults.value(setting.key).toInteger(setting.defaultValue);
}

} // namespace

TransportView::TransportView(ControllerModel &model, UserDefaults &defaults, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_defaults(defaults)
{
    // Both rows must exist before refresh(), which uses every button without a null check.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(rowSpacing);
    layout->addLayout(createPlayRow());
    layout->addLayout(createTrackRow());

    // With `this` as the context, the connection ends when the view is destroyed. Other settings
    // do not affect these buttons, so their keys are ignored.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == AppSettings::skipShortSeconds.key || key == AppSettings::skipLongSeconds.key)
            refresh();
    });
    refresh();
}

QLayout *TransportView::createPlayRow()
{
    auto *upper = new QHBoxLayout;
    upper->setSpacing(playRowSpacing);
    upper->addStretch(1);
    // The skips start without a tooltip or icon because both depend on the stored amounts;
    // refresh() fills them in.
    for (int i = 0; i < 4; ++i) {
        auto *skip = button(QString());
        skip->setIconSize(QSize(SkipSymbol::size, SkipSymbol::size));
        m_skips.append(skip);
    }
    m_playPause = button(QString());
    m_playPause->setFixedSize(playPauseSize, playPauseSize);
    m_playPause->setIconSize(QSize(playPauseIcon, playPauseIcon));
    upper->addWidget(m_skips[0]);
    upper->addWidget(m_skips[1]);
    upper->addWidget(m_playPause);
    upper->addWidget(m_skips[2]);
    upper->addWidget(m_skips[3]);
    upper->addStretch(1);
    connect(m_playPause, &QToolButton::clicked, this, [this] { m_model.send(RemoteCommand::togglePlayPause()); });
    // The amount is read at the click, not when connecting, so a changed setting applies without
    // new connections. The index is captured by value because the loop variable is gone by then.
    for (int i = 0; i < 4; ++i) {
        connect(m_skips[i], &QToolButton::clicked, this,
                [this, i] { m_model.send(RemoteCommand::skip(double(amounts()[i]))); });
    }
    return upper;
}

QLayout *TransportView::createTrackRow()
{
    auto *lower = new QHBoxLayout;
    lower->setSpacing(trackRowSpacing);
    lower->addStretch(1);
    m_previous = button(tr("Previous"));
    // Always created, but refresh() shows it only for players that support stopping.
    m_stop = button(tr("Stop"));
    m_next = button(tr("Next"));
    lower->addWidget(m_previous);
    lower->addWidget(m_stop);
    lower->addWidget(m_next);
    lower->addStretch(1);
    connect(m_previous, &QToolButton::clicked, this, [this] { m_model.send(RemoteCommand::previous()); });
    connect(m_stop, &QToolButton::clicked, this, [this] { m_model.send(RemoteCommand::stop()); });
    connect(m_next, &QToolButton::clicked, this, [this] { m_model.send(RemoteCommand::next()); });
    return lower;
}

// Makes an icon-only button owned by this view. As no text is displayed, the tooltip also serves
// as the accessible name; callers that pass an empty string must set both later.
QToolButton *TransportView::button(const QString &tooltip)
{
    auto *made = new QToolButton(this);
    made->setAutoRaise(true);
    made->setToolButtonStyle(Qt::ToolButtonIconOnly);
    made->setIconSize(QSize(transportIcon, transportIcon));
    made->setToolTip(tooltip);
    made->setAccessibleName(tooltip);
    PointerCursor::apply(made, true);
    return made;
}

QList<qint64> TransportView::amounts() const
{
    const qint64 shortSkip = stored(m_defaults, AppSettings::skipShortSeconds);
    const qint64 longSkip = stored(m_defaults, AppSettings::skipLongSeconds);
    // Negating the most negative value would overflow; it stays as it is.
    const auto back = [](qint64 v) { return v == std::numeric_limits<qint64>::min() ? v : -v; };
    // The order must match m_skips, left to right. With 10 and 30 stored this gives −30, −10, 10,
    // 30, so the button at index 0 sends −30.
    return {back(longSkip), back(shortSkip), shortSkip, longSkip};
}

// False also when there is no state or nothing is playing, which makes refresh() show the play
// symbol.
bool TransportView::playing() const
{
    const auto &state = m_model.state();
    return state && state->nowPlaying && state->nowPlaying->playing;
}

bool TransportView::canSkip() const
{
    const auto &state = m_model.state();
    // With nothing known to be playing the skips stay enabled. Once there is an item, it needs a
    // duration above zero: a missing duration or one of 0 disables them, 5400 enables them.
    if (!state || !state->nowPlaying)
        return true;
    return state->nowPlaying->duration && *state->nowPlaying->duration > 0;
}

bool TransportView::supportsStop() const
{
    const auto &state = m_model.state();
    // Unlike canSkip(), the answer without a known item is no, so the stop button stays hidden
    // until a player that supports it is reported.
    if (!state || !state->nowPlaying)
        return false;
    return PlayerCapabilities::supportsStop(state->nowPlaying->bundleIdentifier);
}

void TransportView::refresh()
{
    // Colour and pixel ratio are painted into the pixmaps, so the icons follow a new palette or
    // screen only when refresh() runs again.
    const QColor color = palette().color(QPalette::WindowText);
    const qreal ratio = devicePixelRatioF();
    m_playPause->setIcon(
        QIcon(Symbols::pixmap(playing() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), 26, color,
                              ratio)));
    // Names what a click will do, not the present state: "Pause" while playing.
    const QString playPause = playing() ? tr("Pause") : tr("Play");
    m_playPause->setToolTip(playPause);
    m_playPause->setAccessibleName(playPause);
    m_previous->setIcon(QIcon(Symbols::pixmap(QStringLiteral("backward.fill"), transportIcon, color, ratio)));
    m_stop->setIcon(QIcon(Symbols::pixmap(QStringLiteral("stop.fill"), transportIcon, color, ratio)));
    m_next->setIcon(QIcon(Symbols::pixmap(QStringLiteral("forward.fill"), transportIcon, color, ratio)));
    m_stop->setVisible(supportsStop());

    const bool skippable = canSkip();
    const QList<qint64> values = amounts();
    for (int i = 0; i < 4; ++i) {
        QToolButton *skip = m_skips[i];
        const qint64 v = values[i];
        skip->setText(SkipSymbol::text(v));
        QIcon icon(SkipSymbol::pixmap(v, color, ratio));
        // An explicit pixmap for the disabled state makes Qt use this colour instead of greying
        // the normal icon itself.
        icon.addPixmap(SkipSymbol::pixmap(v, Appearance::tertiary(palette()), ratio), QIcon::Disabled);
        skip->setIcon(icon);
        skip->setEnabled(skippable);
        PointerCursor::apply(skip, skippable);
        // The tooltip and the accessible name part ways when skipping is off: the tooltip then
        // gives the reason, while the accessible name still tells which skip this is.
        const QString skipName = (v < 1 ? tr("Back %1 seconds") : tr("Forward %1 seconds")).arg(SkipSymbol::text(v));
        skip->setToolTip(skippable ? skipName : tr(qUtf8Printable(noSkipText)));
        skip->setAccessibleName(skipName);
    }
}

} // namespace quenlark
