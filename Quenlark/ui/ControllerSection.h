#pragma once

#include <QWidget>

#include <chrono>

class QFrame;
class QLabel;

namespace quenlark {

class ControllerModel;
class NowPlayingView;
class PairingForm;
class StatusView;
class TransportView;
class UserDefaults;
class VolumeView;

// The popover's body while this computer controls a receiver: the pairing
// form, the playing item with its controls, or the status; and the last error.
class ControllerSection : public QWidget {
    Q_OBJECT

public:
    ControllerSection(ControllerModel &model, UserDefaults &defaults,
                      std::chrono::milliseconds refreshInterval = std::chrono::seconds(1), QWidget *parent = nullptr);

    void refresh();

private:
    void refreshNowPlaying();

    ControllerModel &m_model;
    PairingForm *m_pairing;
    NowPlayingView *m_nowPlaying;
    QFrame *m_controlsDivider;
    TransportView *m_transport;
    VolumeView *m_volume;
    StatusView *m_status;
    QLabel *m_error;
    bool m_pairingShown = false;
};

} // namespace quenlark
