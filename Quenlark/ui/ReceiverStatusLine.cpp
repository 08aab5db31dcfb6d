/*
 * Turns the receiver's status and the result of the adapter's self-test into a symbol, a text and
 * a tone. Nothing is stored or drawn here: callers ask again after each change and apply the line
 * to their own labels. An empty symbol means that the line has no icon.
 */
#include "Quenlark/ui/ReceiverStatusLine.h"

#include "Quenlark/ReceiverModel.h"
#include "protocol/Overloaded.h"

#include <QCoreApplication>

namespace quenlark {

ReceiverStatusLine ReceiverStatusLine::of(const ReceiverStatus &status)
{
    using Tone = FormText::Tone;
    // Each state needs its own handler: a state added to the variant without one here does not
    // compile.
    return std::visit(
        Overloaded{
            [](const ReceiverStatus::Listening &s) {
                return ReceiverStatusLine{QStringLiteral("checkmark.circle.fill"),
                                          QCoreApplication::translate("ReceiverStatusLine", "Visible to controllers as “%1”").arg(s.name), Tone::green};
            },
            [](const ReceiverStatus::Failed &s) {
                // The message is shown exactly as the status carries it, without a translation at
                // this point.
                return ReceiverStatusLine{QStringLiteral("exclamationmark.triangle.fill"), s.message, Tone::red};
            },
            [](const ReceiverStatus::Starting &) {
                return ReceiverStatusLine{QString(), QCoreApplication::translate("ReceiverStatusLine", "Starting…"), Tone::secondary};
            },
            [](const ReceiverStatus::Stopped &) {
                return ReceiverStatusLine{QString(), QCoreApplication::translate("ReceiverStatusLine", "Not running"), Tone::secondary};
            },
        },
        status.value);
}

std::optional<ReceiverStatusLine> ReceiverStatusLine::ofAdapter(std::optional<bool> works)
{
    // Tests whether there is an answer at all; the next test, with the star, reads the answer
    // itself. A failed self-test is an answer and passes this check.
    if (!works)
        return std::nullopt;
    if (*works)
        return ReceiverStatusLine{QStringLiteral("checkmark.circle"), QCoreApplication::translate("ReceiverStatusLine", qUtf8Printable(adapterWorksText)), FormText::Tone::secondary};
    // Looked up in ReceiverModel's translation context, unlike the other texts here, because the
    // string belongs to that class.
    return ReceiverStatusLine{QStringLiteral("exclamationmark.triangle"), QCoreApplication::translate("quenlark::ReceiverModel", qUtf8Printable(ReceiverModel::selfTestFailedText)),
                              FormText::Tone::orange};
}

} // namespace quenlark
