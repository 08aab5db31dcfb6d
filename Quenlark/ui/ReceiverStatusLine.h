#pragma once

#include "Quenlark/ReceiverStatus.h"
#include "Quenlark/ui/FormText.h"

#include <QString>

#include <optional>

namespace quenlark {

// What a line about the receiver role says: a symbol (none while nothing is
// decided yet), the text and its tone. The popover and the settings window
// each draw it in their own style.
struct ReceiverStatusLine {
    QString symbol;
    QString text;
    FormText::Tone tone = FormText::Tone::secondary;

    static inline const QString adapterWorksText = QString::fromUtf8(QT_TRANSLATE_NOOP("ReceiverStatusLine", "Media control works on this computer"));

    // Whether controllers can see this computer.
    static ReceiverStatusLine of(const ReceiverStatus &status);
    // Whether the media adapter passed its self-test; none until it answered.
    static std::optional<ReceiverStatusLine> ofAdapter(std::optional<bool> works);
};

} // namespace quenlark
