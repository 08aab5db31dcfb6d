#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

#include <optional>

class QLabel;
class QWidget;

namespace quenlark {

// The few text sizes and colours the popover uses, derived from the desktop's
// own font and palette so that they follow light and dark themes.
namespace Appearance {

enum class TextSize { smallestCaption, caption, callout, headline, title3 };

QFont font(const QFont &base, TextSize size);
// Text of lesser importance: the palette's text colour, faded.
QColor secondary(const QPalette &palette);
QColor tertiary(const QPalette &palette);
QColor quaternary(const QPalette &palette);
QColor accent(const QPalette &palette);
QColor green();
QColor orange();
QColor red();

// A label's font and text colour.
void style(QLabel *label, TextSize size, const std::optional<QColor> &color = std::nullopt);

} // namespace Appearance

} // namespace quenlark
