#include "Quenlark/ui/WindowFitter.h"

#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace quenlark {

WindowFitter::WindowFitter(QWidget *content)
    : QObject(content)
    , m_content(content)
{
    content->installEventFilter(this);
}

std::optional<QRect> WindowFitter::fitted(const QRect &frame, double contentHeight,
                                          const std::optional<QRect> &area)
{
    if (contentHeight <= 0)
        return std::nullopt;
    QRect result(frame.x(), frame.y(), frame.width(), qRound(contentHeight));
    if (area && result.bottom() > area->bottom())
        result.moveTop(std::max(area->top(), area->bottom() + 1 - result.height()));
    if (result == frame || (result.topLeft() == frame.topLeft() && std::abs(frame.height() - contentHeight) <= 0.5))
        return std::nullopt;
    return result;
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
    m_scheduled = false;
    QWidget *window = m_content->window();
    if (window == nullptr)
        return;
    const int width = m_content->width();
    const int height = m_content->hasHeightForWidth() ? m_content->heightForWidth(width)
                                                      : m_content->sizeHint().height();
    const int extra = window->height() - m_content->height();
    // The decoration a window manager adds counts against the screen too.
    const QRect outer = window->frameGeometry();
    const int decoration = outer.height() - window->height();
    std::optional<QRect> area;
    if (QScreen *screen = window->screen())
        area = screen->availableGeometry();
    const std::optional<QRect> frame =
        fitted(QRect(outer.topLeft(), QSize(window->width(), outer.height())), height + extra + decoration, area);
    if (!frame)
        return;
    window->resize(window->width(), frame->height() - decoration);
    if (frame->top() != outer.top())
        window->move(frame->left(), frame->top());
}

} // namespace quenlark
