#pragma once

#include <QPointF>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace quenlark {

// How often a drag may seek, and how long a released position holds.
struct SeekTiming {
    std::chrono::milliseconds throttle{80};
    std::chrono::milliseconds hold{1000};
};

// The progress bar of the playing item, which is also its seek bar: hovering
// shows a knob and a time bubble, pressing and dragging seeks (at most once per
// throttle interval, and always on release), and after a release the bar
// holds the released position for a while before it follows the receiver again.
class Progress : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr int trackHeight = 4;
    static constexpr int hitHeight = 16;
    static constexpr int knobSize = 10;
    // Room above the bar for the time bubble.
    static constexpr int bubbleRoom = 22;
    static constexpr double keyStep = 5;

    explicit Progress(std::function<void(double)> onSeek, SeekTiming timing = {},
                      Clock clock = std::chrono::steady_clock::now, QWidget *parent = nullptr);

    void setPosition(double elapsed, double duration);

    // scrub while there is one, else elapsed within 0…duration.
    double shown() const;
    // Of the filled part; a duration under a second counts as one.
    static double fraction(double shown, double duration);
    QString leadingText() const;
    QString trailingText() const;
    // Centre of the time bubble relative to the bar's top-left corner, and
    // its text; none while it is hidden.
    std::optional<QPointF> bubbleCentre() const;
    std::optional<QString> bubbleText() const;
    // The bar's frame inside the widget.
    QRect barFrame() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Left and right (or down and up) seek by keyStep, Home to the start.
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    double barWidth() const;
    double timeAt(double x) const;
    void drag(double x);
    // Seeks to t and shows it for the hold time, whatever the receiver reports meanwhile.
    void seekAndHold(double t);
    QFont labelFont() const;

    std::function<void(double)> m_onSeek;
    const SeekTiming m_timing;
    Clock m_clock;
    double m_elapsed = 0;
    double m_duration = 0;
    std::optional<double> m_hoverX;
    bool m_dragging = false;
    std::optional<double> m_scrub;
    std::chrono::steady_clock::time_point m_lastSent = std::chrono::steady_clock::time_point::min();
};

} // namespace quenlark
