/*
 * Resizes a window to its content's height, using an event filter that queues a single fit() for
 * the next turn of the event loop.
 */
#include "Quenlark/ui/WindowFitter.h"

#include <QEvent>
#include <QLayout>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace quenlark {

WindowFitter::WindowFitter(QWidget *content)
    : QObject(content)
    , m_content(content)
{
    content->installEventFilter(this);
}

std::optional<QRect> WindowFitter::fitted(const QRect &frame, double contentHeight)
{
    if (contentHeight <= 0 || std::abs(frame.height() - contentHeight) <= 0.5)
        return std::nullopt;
    return QRect(frame.x(), frame.y(), frame.width(), qRound(contentHeight));
}

// Several requests before the timer fires lead to one fit. Returning false lets the content still
// receive its event.
bool WindowFitter::eventFilter(QObject *watched, QEvent *event)
{
    // The content's own layout handles the request first; the fit runs after it.
    if (watched == m_content && !m_scheduled
        && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)) {
        m_scheduled = true;
        QTimer::singleShot(0, this, &WindowFitter::fit);
    }
    return false;
}

void WindowFitter::fit()
{
    // Cleared first, so that a layout request caused by the resize below can schedule another fit;
    // that one ends the cycle once the heights agree.
    m_scheduled = false;
    QWidget *window = m_content->window();
    if (window == nullptr)
        return;
    const int width = m_content->width();
    const int height = m_content->hasHeightForWidth() ? m_content->heightForWidth(width)
                                                      : m_content->sizeHint().height();
    // Whatever else the window holds around the content: a 540 high window with 500 of content
    // keeps its 40, and content of 460 then makes it 500.
    const int extra = window->height() - m_content->height();
    const std::optional<QRect> frame = fitted(window->geometry(), height + extra);
    // Resizing keeps the window's top-left corner, so the bottom edge moves.
    if (frame)
        window->resize(frame->size());
}

} // namespace quenlark
