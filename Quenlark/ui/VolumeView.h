#pragma once

#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QSlider;
class QToolButton;

namespace quenlark {

class ControllerModel;

// Mute and the volume slider. The slider follows the receiver's reports
// except while the user drags it; a drag sends at most one level per throttle
// interval and the final level on release.
class VolumeView : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr int steps = 1000;
    static constexpr int iconSize = 18;

    explicit VolumeView(ControllerModel &model, std::chrono::milliseconds throttle = std::chrono::milliseconds(80),
                        Clock clock = std::chrono::steady_clock::now, QWidget *parent = nullptr);

    // Takes the reported volume unless a drag is under way.
    void refresh();

private:
    // The mute button's symbol.
    QString iconName() const;
    void moved(int value);
    void released();

    ControllerModel &m_model;
    const std::chrono::milliseconds m_throttle;
    Clock m_clock;
    QToolButton *m_mute;
    QSlider *m_slider;
    bool m_dragging = false;
    double m_level = 0;
    std::optional<double> m_reported;
    std::chrono::steady_clock::time_point m_lastSent = std::chrono::steady_clock::time_point::min();
};

} // namespace quenlark
