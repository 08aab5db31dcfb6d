#pragma once

#include <QString>

namespace quenlark {

// How receivers appear in DNS-SD: what a receiver advertises and a controller
// browses for. Both roles put these on the wire, so they are defined once.
struct ReceiverService {
    static inline const QString type = QStringLiteral("_quenlark._tcp");
    // The TXT entry holding the receiver's MacKind raw value.
    static inline const QString kindKey = QStringLiteral("kind");
};

} // namespace quenlark
