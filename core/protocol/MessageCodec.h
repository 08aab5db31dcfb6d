#pragma once

#include "protocol/Error.h"
#include "protocol/RemoteMessage.h"

#include <QByteArray>

namespace quenlark {

// The JSON line form of RemoteMessage. Stateless.
class MessageCodec {
public:
    MessageCodec() = delete;

    // The JSON text and one newline byte. Fails (Failure) when a number is not finite.
    static Result<QByteArray> encode(const RemoteMessage &message);

    // Reads one JSON text; white space around it is allowed. Fails (Failure)
    // with a description of the first problem.
    static Result<RemoteMessage> decode(const QByteArray &bytes);

    static inline const QString invalidKeyCount = QStringLiteral("Invalid number of keys found, expected one.");
};

} // namespace quenlark
