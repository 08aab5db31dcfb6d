#pragma once

#include <QByteArray>
#include <QString>

namespace quenlark {

// A cover image, named by the id that NowPlayingInfo::artworkID refers to.
struct Artwork {
    QString id;
    QByteArray jpeg;

    friend bool operator==(const Artwork &, const Artwork &) = default;
};

} // namespace quenlark
