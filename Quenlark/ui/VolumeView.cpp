/*
 * Keeps a slider and a mute button in step with the receiver's volume, in both directions. User
 * input arrives in moved() and released(), which set m_level and send it; reports arrive through
 * refresh(), which has to be called from outside when the model's state changes. m_level is what
 * the view shows, m_reported the last report seen, and m_dragging decides which of the two sides
 * may move the slider.
 */
#include "Quenlark/ui/VolumeView.h"

#include "Quenlark/ControllerModel.h"
#include "Quenlark/ui/PointerCursor.h"
#include "Quenlark/ui/Symbols.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

namespace quenlark {

VolumeView::VolumeView(ControllerModel &model, std::chrono::milliseconds throttle, Clock clock, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_throttle(throttle)
    , m_clock(std::move(clock))
    , m_mute(new QToolButton(this))
    , m_slider(new QSlider(Qt::Horizontal, this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_mute->setAutoRaise(true);
    m_mute->setFixedWidth(24);
    m_mute->setIconSize(QSize(18, 18));
    PointerCursor::apply(m_mute, true);
    layout->addWidget(m_mute);
    m_slider->setRange(0, steps);
    m_slider->setAccessibleName(tr("Volume"));
    PointerCursor::apply(m_slider, true);
    layout->addWidget(m_slider, 1);

    // The toggle starts from the reported state; with none known yet, a click asks for mute.
    connect(m_mute, &QToolButton::clicked, this, [this] {
        const auto &state = m_model.state();
        m_model.send(RemoteCommand::setMuted(state ? !state->muted : true));
    });
    connect(m_slider, &QSlider::sliderPressed, this, [this] { m_dragging = true; });
    connect(m_slider, &QSlider::sliderReleased, this, &VolumeView::released);
    connect(m_slider, &QSlider::valueChanged, this, &VolumeView::moved);
    // Without a state m_reported stays empty, so the first report counts as a change and sets the
    // level, even if it is 0.
    const auto &state = m_model.state();
    m_level = state ? state->volume : 0;
    m_reported = state ? std::optional<double>(state->volume) : std::nullopt;
    refresh();
}

void VolumeView::refresh()
{
    // Only a change of the report moves the slider, so a release does not jump back to an older one.
    const auto &state = m_model.state();
    // After a drag from 0.3 to 0.8, a state still at 0.3 equals m_reported and leaves the slider
    // at 0.8 until a different report comes. A report during the drag is noted here but does not
    // touch m_level.
    if (state && state->volume != m_reported) {
        m_reported = state->volume;
        if (!m_dragging)
            m_level = state->volume;
    }
    {
        // Without the blocker, setValue() would emit valueChanged, and moved() would send the
        // receiver's own report back to it as a command.
        const QSignalBlocker blocker(m_slider);
        if (!m_dragging)
            m_slider->setValue(qRound(m_level * steps));
    }
    m_mute->setIcon(QIcon(Symbols::pixmap(iconName(), iconSize, palette().color(QPalette::WindowText), devicePixelRatioF())));
    const QString action = state && state->muted ? tr("Unmute") : tr("Mute");
    m_mute->setToolTip(action);
    m_mute->setAccessibleName(action);
}

QString VolumeView::iconName() const
{
    const auto &state = m_model.state();
    // Uses m_level, not the reported volume, so that the symbol follows a drag. Below 0.5 it is
    // the low speaker, from 0.5 on the high one.
    if ((state && state->muted) || m_level == 0)
        return QStringLiteral("speaker.slash.fill");
    return m_level < 0.5 ? QStringLiteral("speaker.wave.1.fill") : QStringLiteral("speaker.wave.3.fill");
}

void VolumeView::moved(int value)
{
    // Slider steps become a fraction: 500 of 1000 is 0.5.
    m_level = double(value) / steps;
    const auto now = m_clock();
    if (!m_dragging) {
        // A click on the track or a key: one change, sent at once.
        m_model.send(RemoteCommand::setVolume(m_level));
    } else if (m_lastSent == std::chrono::steady_clock::time_point::min() || now - m_lastSent > m_throttle) {
        // The time_point::min() test comes first because subtracting that value from `now` would
        // overflow. At 80 ms a move exactly 80 ms after the last send is still held back. Held
        // levels are not queued; m_level keeps the latest for the next send.
        m_lastSent = now;
        m_model.send(RemoteCommand::setVolume(m_level));
    }
    refresh();
}

void VolumeView::released()
{
    // Cleared before refresh(), so that the slider follows m_level again. The send skips the
    // throttle, as the last move may have been held back.
    m_dragging = false;
    m_model.send(RemoteCommand::setVolume(m_level));
    refresh();
}

} // namespace quenlark
