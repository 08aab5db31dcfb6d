/*
 * Turns the error held in the variant into a short text, with one lambda for each alternative; a
 * new alternative needs its own here.
 */
#include "protocol/Error.h"

#include "protocol/Overloaded.h"

namespace quenlark {

QString Error::description() const
{
    return std::visit(
        Overloaded{
            [](const RemoteError &e) { return e.errorDescription(); },
            [](const NetworkError &e) {
                // A network error may carry no text, and the general sentence keeps the
                // description from being blank.
                return e.description.isEmpty() ? QStringLiteral("The network connection failed.")
                                               : e.description;
            },
            [](LineFramer::FrameError) { return QStringLiteral("A message was too long."); },
            [](Cancelled) { return QStringLiteral("The operation was cancelled."); },
            [](const Failure &e) { return e.description; },
        },
        m_value);
}

} // namespace quenlark
