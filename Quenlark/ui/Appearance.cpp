/*
 * Derives fonts and colours from those passed in, so most results follow the desktop; green,
 * orange and red are fixed. style() applies them to a label.
 */
#include "Quenlark/ui/Appearance.h"

#include <QLabel>

namespace quenlark::Appearance {

QFont font(const QFont &base, TextSize size)
{
    QFont font = base;
    // pointSizeF() is -1 for a font sized in pixels; 10 points then serve as the base. With 10
    // points, a caption gets 8.8 and a title3 12.5, while callout and headline keep the base size.
    const qreal points = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    switch (size) {
    case TextSize::smallestCaption:
        font.setPointSizeF(points * 0.78);
        break;
    case TextSize::caption:
        font.setPointSizeF(points * 0.88);
        break;
    case TextSize::callout:
        break;
    case TextSize::headline:
        font.setWeight(QFont::DemiBold);
        break;
    case TextSize::title3:
        font.setPointSizeF(points * 1.25);
        break;
    }
    return font;
}

namespace {

QColor faded(const QPalette &palette, qreal alpha)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(alpha);
    return color;
}

} // namespace

QColor secondary(const QPalette &palette) { return faded(palette, 0.62); }
QColor tertiary(const QPalette &palette) { return faded(palette, 0.42); }
QColor quaternary(const QPalette &palette) { return faded(palette, 0.18); }
QColor accent(const QPalette &palette) { return palette.color(QPalette::Highlight); }
QColor green() { return QColor(0x2f, 0xb3, 0x4f); }
QColor orange() { return QColor(0xf0, 0x8c, 0x00); }
QColor red() { return QColor(0xe5, 0x3b, 0x30); }

void style(QLabel *label, TextSize size, const std::optional<QColor> &color)
{
    // Scales the font the label has now, so a second caption call would shrink 8.8 points to about
    // 7.7.
    label->setFont(font(label->font(), size));
    if (color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, *color);
        label->setPalette(palette);
    }
}

} // namespace quenlark::Appearance
