#pragma once

#include "protocol/NowPlayingInfo.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QLayout;

namespace quenlark {

class Progress;

// What plays: artwork, title, artist, the player, and the seek bar, which
// advances once a second between the receiver's reports.
class NowPlayingView : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        std::optional<NowPlayingInfo> info{};
        std::optional<QImage> artwork{};
        std::optional<QImage> appIcon{};
        std::optional<QString> appName{};
        std::optional<QString> ignoredAppName{};
        bool fallbackControl = false;
    };
    static constexpr int artworkSize = 64;

    NowPlayingView(std::function<void(double)> onSeek, std::chrono::milliseconds refreshInterval,
                   QWidget *parent = nullptr);

    void setInputs(Inputs inputs);

protected:
    // The position moves only while it can be seen: hidden, nothing ticks.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void createItem();
    QLayout *createPlayerLine();
    void tick();

    Inputs m_inputs;
    QLabel *m_empty;
    QWidget *m_item;
    QLabel *m_artwork;
    QLabel *m_title;
    QLabel *m_artist;
    QLabel *m_playerIcon;
    QLabel *m_player;
    Progress *m_progress;
    QTimer m_refresh;
};

} // namespace quenlark
