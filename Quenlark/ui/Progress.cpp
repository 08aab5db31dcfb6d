/*
 * Draws a playback bar and turns mouse and key input into seek calls. Reported positions arrive
 * through setPosition, but while a scrub position is set, shown returns that instead, and the
 * filled part, knob and left label follow it. A drag sets the scrub and sends throttled seeks; a
 * release or a key press sends a final one and starts a timer that drops the scrub. Every change
 * of state ends in update(), and painting derives the rest.
 */
#include "Quenlark/ui/Progress.h"

#include "Quenlark/ui/Appearance.h"
#include "Quenlark/ui/PointerCursor.h"
#include "Quenlark/ui/SeekBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>

namespace quenlark {

namespace {

constexpr int labelGap = 2;
constexpr qreal bubbleEdge = 28;
constexpr qreal bubbleRise = 12;

} // namespace

Progress::Progress(std::function<void(double)> onSeek, SeekTiming timing, Clock clock, QWidget *parent)
    : QWidget(parent)
    , m_onSeek(std::move(onSeek))
    , m_timing(timing)
    , m_clock(std::move(clock))
{
    // Without tracking, move events arrive only while a button is down and hovering would show
    // nothing.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(tr("Playback position"));
    setToolTip(tr("Drag to seek; with the keyboard, the arrow keys move 5 seconds"));
    setFocusPolicy(Qt::StrongFocus);
    PointerCursor::apply(this, true);
}

void Progress::setPosition(double elapsed, double duration)
{
    m_elapsed = elapsed;
    m_duration = duration;
    update();
}

double Progress::shown() const
{
    if (m_scrub)
        return *m_scrub;
    // A report beyond the end is cut: 130 of 120 seconds shows as 120, and a negative one as 0.
    return std::min(std::max(m_elapsed, 0.0), m_duration);
}

double Progress::fraction(double shown, double duration)
{
    // An unknown duration of 0 divides by 1 instead, and 30 of 120 seconds gives 0.25.
    return std::clamp(shown / std::max(duration, 1.0), 0.0, 1.0);
}

QString Progress::leadingText() const { return SeekBar::clock(shown()); }

QString Progress::trailingText() const { return SeekBar::clock(m_duration); }

QRect Progress::barFrame() const { return QRect(0, bubbleRoom, width(), hitHeight); }

// At least 1, because timeAt divides by it.
double Progress::barWidth() const { return std::max(1.0, double(width())); }

// On a bar 200 wide with 120 seconds, x = 50 gives 30 seconds. A pointer dragged past either end
// gives 0 or the full duration.
double Progress::timeAt(double x) const { return std::clamp(x / barWidth(), 0.0, 1.0) * m_duration; }

std::optional<QPointF> Progress::bubbleCentre() const
{
    if (!m_dragging && !m_hoverX)
        return std::nullopt;
    const double anchor = m_dragging ? fraction(shown(), m_duration) * barWidth() : *m_hoverX;
    // Keeps the centre 28 from both ends: at a width of 200, x = 5 becomes 28 and x = 195 becomes
    // 172. On a bar narrower than 56 the right-hand limit wins.
    return QPointF(std::min(barWidth() - bubbleEdge, std::max(bubbleEdge, anchor)), -bubbleRise);
}

std::optional<QString> Progress::bubbleText() const
{
    if (!m_dragging && !m_hoverX)
        return std::nullopt;
    return SeekBar::clock(m_dragging ? shown() : timeAt(*m_hoverX));
}

QFont Progress::labelFont() const
{
    // The desktop's usual fonts draw their digits at one width already.
    return Appearance::font(this->font(), Appearance::TextSize::smallestCaption);
}

QSize Progress::sizeHint() const
{
    return QSize(200, bubbleRoom + hitHeight + labelGap + QFontMetrics(labelFont()).height());
}

QSize Progress::minimumSizeHint() const { return QSize(60, sizeHint().height()); }

void Progress::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect frame = barFrame();
    const qreal w = barWidth();
    const qreal filled = fraction(shown(), m_duration) * w;
    const qreal trackTop = frame.top() + (hitHeight - trackHeight) / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Appearance::quaternary(palette()));
    painter.drawRoundedRect(QRectF(0, trackTop, w, trackHeight), trackHeight / 2.0, trackHeight / 2.0);
    painter.setBrush(Appearance::accent(palette()));
    if (filled > 0)
        painter.drawRoundedRect(QRectF(0, trackTop, filled, trackHeight), trackHeight / 2.0, trackHeight / 2.0);
    if (m_hoverX || m_dragging) {
        const qreal centreY = frame.top() + hitHeight / 2.0;
        painter.drawEllipse(QRectF(filled - knobSize / 2.0, centreY - knobSize / 2.0, knobSize, knobSize));
    }

    const QFont font = labelFont();
    const QFontMetrics metrics(font);
    painter.setFont(font);
    painter.setPen(Appearance::secondary(palette()));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: the bar covers rows 22
    // to 37 and the labels start at 40.
    const QRect labels(0, frame.bottom() + 1 + labelGap, width(), metrics.height());
    painter.drawText(labels, Qt::AlignLeft | Qt::AlignVCenter, leadingText());
    painter.drawText(labels, Qt::AlignRight | Qt::AlignVCenter, trailingText());

    if (const std::optional<QPointF> centre = bubbleCentre()) {
        // Has a value whenever bubbleCentre does, as both test the same two members; keep the
        // conditions alike.
        const QString text = *bubbleText();
        const QSizeF size(metrics.horizontalAdvance(text) + 12, metrics.height() + 4);
        const QRectF bubble(centre->x() - size.width() / 2, frame.top() + centre->y() - size.height() / 2,
                            size.width(), size.height());
        QColor material = palette().color(QPalette::ToolTipBase);
        material.setAlphaF(0.92);
        painter.setPen(QPen(Appearance::quaternary(palette()), 1));
        painter.setBrush(material);
        painter.drawRoundedRect(bubble, 5, 5);
        painter.setPen(palette().color(QPalette::ToolTipText));
        painter.drawText(bubble, Qt::AlignCenter, text);
    }
}

void Progress::mousePressEvent(QMouseEvent *event)
{
    // Presses on the labels or in the bubble's room are not seeks and go to the base class.
    if (event->button() != Qt::LeftButton || !barFrame().contains(event->position().toPoint()))
        return QWidget::mousePressEvent(event);
    drag(event->position().x());
}

void Progress::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    if (barFrame().contains(at.toPoint()))
        m_hoverX = at.x();
    else
        m_hoverX.reset();
    // A drag goes on outside the bar, although the hover mark is gone there.
    if (m_dragging)
        drag(at.x());
    update();
}

void Progress::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Cleared first, since the timer in seekAndHold leaves the scrub alone during a drag.
    m_dragging = false;
    seekAndHold(timeAt(event->position().x()));
}

void Progress::seekAndHold(double t)
{
    m_scrub = t;
    m_onSeek(t);
    // Until the receiver has caught up, its older reports would make the bar jump back.
    QTimer::singleShot(m_timing.hold, this, [this, t] {
        // Only the timer of the position still held may end the hold. After seeks to 60 and then
        // 65, the first timer finds 65 and does nothing.
        if (!m_dragging && m_scrub == t) {
            m_scrub.reset();
            update();
        }
    });
    update();
}

void Progress::keyPressEvent(QKeyEvent *event)
{
    // Starts from the shown time, so quick presses add up: 60, 65, 70, even while reports still
    // say 60.
    double t = shown();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        t -= keyStep;
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        t += keyStep;
        break;
    case Qt::Key_Home:
        t = 0;
        break;
    default:
        return QWidget::keyPressEvent(event);
    }
    // std::clamp needs an upper bound no lower than the lower one, hence the inner max.
    seekAndHold(std::clamp(t, 0.0, std::max(0.0, m_duration)));
}

void Progress::leaveEvent(QEvent *event)
{
    m_hoverX.reset();
    update();
    QWidget::leaveEvent(event);
}

void Progress::drag(double x)
{
    const double t = timeAt(x);
    m_dragging = true;
    m_scrub = t;
    const auto now = m_clock();
    // min() means nothing was sent yet. It is tested first because subtracting it from the present
    // time would overflow. With a throttle of 80 ms, moves at 0, 50 and 90 ms send the first and
    // third.
    if (m_lastSent == std::chrono::steady_clock::time_point::min() || now - m_lastSent > m_timing.throttle) {
        m_lastSent = now;
        m_onSeek(t);
    }
    update();
}

} // namespace quenlark
