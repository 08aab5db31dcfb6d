/*
 * Picks the text for whichever alternative an Error holds: its own description, or a translated
 * fixed sentence.
 */
#include "protocol/Error.h"

#include "protocol/Overloaded.h"

#include <QCoreApplication>

namespace quenlark {

QString Error::description() const
{
    // No catch-all here: an alternative added to Error::Value needs its own lambda to compile.
    return std::visit(
        Overloaded{
            [](const RemoteError &e) { return e.errorDescription(); },
            [](const NetworkError &e) {
                // Only this case replaces an empty description; an empty Failure stays empty.
                return e.description.isEmpty()
                    ? QCoreApplication::translate("quenlark::Error", "The network connection failed.")
                    : e.description;
            },
            [](LineFramer::FrameError) { return QCoreApplication::translate("quenlark::Error", "A message was too long."); },
            [](Cancelled) { return QCoreApplication::translate("quenlark::Error", "The operation was cancelled."); },
            [](const Failure &e) { return e.description; },
        },
        m_value);
}

} // namespace quenlark
