#pragma once

#include <QWidget>

class QLayout;
class QToolButton;

namespace quenlark {

class ControllerModel;
class UserDefaults;

// Play/pause, the four skips and previous, stop and next, sent to the receiver.
class TransportView : public QWidget {
    Q_OBJECT

public:
    static inline const QString noSkipText =
        QString::fromUtf8(QT_TRANSLATE_NOOP("quenlark::TransportView", "Skipping is not available for live streams or media of unknown length"));

    TransportView(ControllerModel &model, UserDefaults &defaults, QWidget *parent = nullptr);

    // Reads the state and the skip amounts anew.
    void refresh();

private:
    bool playing() const;
    bool canSkip() const;
    bool supportsStop() const;
    QLayout *createPlayRow();
    QLayout *createTrackRow();
    QToolButton *button(const QString &tooltip);
    QList<qint64> amounts() const;

    ControllerModel &m_model;
    UserDefaults &m_defaults;
    // Left to right: −long, −short, +short, +long.
    QList<QToolButton *> m_skips;
    QToolButton *m_playPause;
    QToolButton *m_previous;
    QToolButton *m_stop;
    QToolButton *m_next;
};

} // namespace quenlark
