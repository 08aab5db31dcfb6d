/*
 * Shows either a message that nothing plays or the playing item, with the seek bar below when the
 * position and length are known. setInputs() is the single way in: it replaces all inputs, refills
 * the labels and ends in tick(), which alone places the bar. Between calls a timer repeats tick(),
 * so the bar advances by estimate from the last report. The timer runs from showEvent() to
 * hideEvent().
 */
#include "Quenlark/ui/NowPlayingView.h"

#include "Quenlark/ui/Appearance.h"
#include "Quenlark/ui/PlayerNames.h"
#include "Quenlark/ui/Progress.h"
#include "Quenlark/ui/Symbols.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

namespace quenlark {

namespace {

// setInputs() repeats some of these sizes as plain numbers: 18 is playerIconSize plus
// playerIconSpacing, and 10 is artworkSpacing. A change here has to be made there too.
constexpr int playerIconSize = 14;
constexpr int playerIconSpacing = 4;
constexpr int verticalMargin = 8;
constexpr int sectionSpacing = 6;
constexpr int artworkSpacing = 10;
constexpr int lineSpacing = 2;

// The artwork filling a rounded square, cropped where it overflows; the
// note symbol on a faint square without one.
QPixmap artworkPixmap(const std::optional<QImage> &artwork, const QPalette &palette, qreal ratio)
{
    // Everything is painted in device pixels, 96 for a 64 point square at ratio 1.5, and the ratio
    // is set only at the end. That is why the corner radius and the note size are multiplied by it
    // as well.
    const int pixels = qRound(NowPlayingView::artworkSize * ratio);
    QPixmap square(pixels, pixels);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, pixels, pixels), 6 * ratio, 6 * ratio);
    painter.setClipPath(clip);
    if (artwork && !artwork->isNull()) {
        // Scaled until the shorter side fills the square, then centred with a negative offset: at
        // 64 pixels a 1600 by 900 image becomes about 114 by 64 and is drawn at about x = -25,
        // losing the same amount left and right.
        const QImage scaled = artwork->scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        painter.drawImage(QPointF((pixels - scaled.width()) / 2.0, (pixels - scaled.height()) / 2.0), scaled);
    } else {
        painter.fillRect(square.rect(), Appearance::quaternary(palette));
        const int note = qRound(26 * ratio);
        const QPixmap symbol = Symbols::pixmap(QStringLiteral("music.note"), note, Appearance::tertiary(palette));
        painter.drawPixmap((pixels - note) / 2, (pixels - note) / 2, symbol);
    }
    painter.end();
    square.setDevicePixelRatio(ratio);
    return square;
}

// At most two lines at this width, the second elided when more would follow.
// Lines break between words, never at a hyphen inside one ("Jean-Michel").
QString twoLines(const QString &text, const QFont &font, int width)
{
    QString unbroken = text;
    // U+2011 is the non-breaking hyphen. It replaces one character by one, so the positions the
    // layout reports also hold in the original text, from which the lines are cut.
    unbroken.replace(QLatin1Char('-'), QChar(0x2011));
    QTextLayout layout(unbroken, font);
    layout.beginLayout();
    QStringList lines;
    int end = 0;
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        // No valid line means the text ran out, which for an empty text can leave fewer than two
        // lines; the size check below guards lines[1].
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        end = line.textStart() + line.textLength();
        lines.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    if (end >= text.size() || lines.size() < 2)
        return text;
    // Takes everything from the start of the second line, not just what fitted, so that
    // elidedText() has an overflow to shorten. With a second line of 9 characters ending at 21,
    // the rest starts at 12.
    lines[1] = QFontMetrics(font).elidedText(text.mid(end - lines[1].size()), Qt::ElideRight, width);
    return lines[0].trimmed() + QLatin1Char('\n') + lines[1];
}

} // namespace

NowPlayingView::NowPlayingView(std::function<void(double)> onSeek, std::chrono::milliseconds refreshInterval,
                               QWidget *parent)
    : QWidget(parent)
    , m_empty(new QLabel(this))
    , m_item(new QWidget(this))
    , m_artwork(new QLabel(m_item))
    , m_title(new QLabel(m_item))
    , m_artist(new QLabel(m_item))
    , m_playerIcon(new QLabel(m_item))
    , m_player(new QLabel(m_item))
    , m_progress(new Progress(std::move(onSeek), {}, std::chrono::steady_clock::now, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, verticalMargin, 0, verticalMargin);
    layout->setSpacing(sectionSpacing);

    m_empty->setObjectName(QStringLiteral("nothingPlaying"));
    Appearance::style(m_empty, Appearance::TextSize::callout, Appearance::secondary(palette()));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(artworkSize);
    m_empty->setWordWrap(true);
    layout->addWidget(m_empty);
    createItem();
    layout->addWidget(m_item);
    layout->addWidget(m_progress);

    // The timer is only prepared here; showEvent() starts it. The empty inputs below put the view
    // into its "Nothing playing" state before it is first seen.
    connect(&m_refresh, &QTimer::timeout, this, &NowPlayingView::tick);
    m_refresh.setInterval(refreshInterval);
    setInputs({});
}

void NowPlayingView::createItem()
{
    auto *row = new QHBoxLayout(m_item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(artworkSpacing);
    m_artwork->setFixedSize(artworkSize, artworkSize);
    row->addWidget(m_artwork, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(lineSpacing);
    m_title->setObjectName(QStringLiteral("title"));
    m_artist->setObjectName(QStringLiteral("artist"));
    m_player->setObjectName(QStringLiteral("player"));
    Appearance::style(m_title, Appearance::TextSize::headline);
    // An ignored horizontal size hint keeps a long title from widening the view; the label takes
    // the width its column gets. The artist and player labels do the same.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    column->addWidget(m_title);
    Appearance::style(m_artist, Appearance::TextSize::caption, Appearance::secondary(palette()));
    m_artist->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_artist);
    column->addLayout(createPlayerLine());
    column->addStretch(1);
    row->addLayout(column, 1);
}

QLayout *NowPlayingView::createPlayerLine()
{
    auto *player = new QHBoxLayout;
    player->setSpacing(playerIconSpacing);
    m_playerIcon->setFixedSize(playerIconSize, playerIconSize);
    player->addWidget(m_playerIcon);
    Appearance::style(m_player, Appearance::TextSize::caption, Appearance::secondary(palette()));
    m_player->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    player->addWidget(m_player, 1);
    return player;
}

void NowPlayingView::setInputs(Inputs inputs)
{
    // From here on the code reads m_inputs, as the parameter has been moved from. The reference to
    // info stays good because it points into the member.
    m_inputs = std::move(inputs);
    const std::optional<NowPlayingInfo> &info = m_inputs.info;
    m_empty->setVisible(!info);
    m_item->setVisible(info.has_value());
    if (!info) {
        QString text = tr("Nothing playing");
        if (m_inputs.ignoredAppName) {
            text = tr("Ignored on this receiver: %1").arg(*m_inputs.ignoredAppName);
            if (m_inputs.fallbackControl)
                text += tr("\nPlay/pause goes to the fallback player.");
        }
        m_empty->setText(text);
    } else {
        const qreal ratio = devicePixelRatioF();
        m_artwork->setPixmap(artworkPixmap(m_inputs.artwork, palette(), ratio));
        const QString title = info->title.value_or(tr("Unknown title"));
        // Width left of the popover's 300 for the text column: margins 2 × 16, artwork and gap.
        const int columnWidth = qMax(60, (m_item->width() > 0 ? m_item->width() : 268) - artworkSize - 10);
        // An item 268 wide leaves 268 - 64 - 10 = 194 for the text, and qMax never lets that fall
        // below 60. The text is fitted here and not again on a resize; the full title remains in
        // the tooltip.
        m_title->setText(twoLines(title, m_title->font(), columnWidth));
        m_title->setToolTip(title);
        // An empty artist counts as none, so the line is hidden instead of leaving a blank row.
        const bool hasArtist = info->artist && !info->artist->isEmpty();
        m_artist->setVisible(hasArtist);
        m_artist->setText(hasArtist ? QFontMetrics(m_artist->font()).elidedText(*info->artist, Qt::ElideRight,
                                                                                columnWidth)
                                    : QString());
        m_artist->setToolTip(hasArtist ? *info->artist : QString());
        const QColor secondary = Appearance::secondary(palette());
        if (m_inputs.appIcon && !m_inputs.appIcon->isNull()) {
            // Scaled to device pixels, 28 at ratio 2, and then marked with the ratio so that it
            // still occupies 14. An icon that is not square is stretched to fit.
            QPixmap icon = QPixmap::fromImage(m_inputs.appIcon->scaled(QSize(playerIconSize, playerIconSize) * ratio,
                                                                       Qt::IgnoreAspectRatio,
                                                                       Qt::SmoothTransformation));
            icon.setDevicePixelRatio(ratio);
            m_playerIcon->setPixmap(icon);
        } else {
            m_playerIcon->setPixmap(Symbols::pixmap(QStringLiteral("app.dashed"), playerIconSize, secondary, ratio));
        }
        const QString name = m_inputs.appName.value_or(PlayerNames::fallback(info->bundleIdentifier));
        m_player->setText(QFontMetrics(m_player->font()).elidedText(name, Qt::ElideRight, columnWidth - 18));
        m_player->setToolTip(name);
    }
    // Places or hides the bar at once, where waiting for the timer would leave the previous item's
    // position up for as long as one interval.
    tick();
}

void NowPlayingView::tick()
{
    const std::optional<NowPlayingInfo> &info = m_inputs.info;
    // Both times are needed, since a bar without a length has no scale. The same test protects the
    // access to info and duration below, and a missing estimate counts as 0.
    const bool bar = info && info->elapsedTime && info->duration;
    m_progress->setVisible(bar);
    if (bar)
        m_progress->setPosition(info->estimatedElapsed(QDateTime::currentDateTimeUtc()).value_or(0), *info->duration);
}

void NowPlayingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Catches up on the time spent hidden; the timer's first timeout comes only after a full
    // interval.
    tick();
    m_refresh.start();
}

void NowPlayingView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_refresh.stop();
}

} // namespace quenlark
