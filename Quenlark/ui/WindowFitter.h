#pragma once

#include <QObject>
#include <QRect>

#include <optional>

class QWidget;

namespace quenlark {

// Keeps a window as tall as its content, whose natural height changes with
// what it shows: after each layout pass the window takes the content's height
// for its width, its top edge staying where it is unless the window would
// then reach past the bottom of its screen's free area: it moves up instead.
class WindowFitter : public QObject {
    Q_OBJECT

public:
    // Watches content, a window or a widget inside one; owned by it.
    explicit WindowFitter(QWidget *content);

    // The frame for content of the given height, or nothing when it stays:
    // same top, x and width; heights of 0 or less and differences of half a
    // pixel or less change nothing. Within `area` (the screen's free area,
    // if known) the bottom edge stays inside, the top edge never above it.
    static std::optional<QRect> fitted(const QRect &frame, double contentHeight,
                                       const std::optional<QRect> &area = std::nullopt);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fit();

    QWidget *m_content;
    bool m_scheduled = false;
};

} // namespace quenlark
