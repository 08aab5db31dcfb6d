#pragma once

#include <QMetaType>
#include <QString>
#include <QUrl>

namespace quenlark {

// What the last update check found.
struct UpdateCheckOutcome {
    enum class Kind { notChecked, updateAvailable, upToDate, failed };

    Kind kind = Kind::notChecked;
    QString version;     // updateAvailable: the newest version in the feed
    QUrl address;        // updateAvailable: where to get it
    QString description; // failed: why, readable

    friend bool operator==(const UpdateCheckOutcome &, const UpdateCheckOutcome &) = default;
};

} // namespace quenlark

Q_DECLARE_METATYPE(quenlark::UpdateCheckOutcome)
