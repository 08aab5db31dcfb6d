/*
 * Restyles labels by changing a copy of their font or palette and setting it back; caption() runs
 * a new label through makeCaption() and then setTone().
 */
#include "Quenlark/ui/FormText.h"

#include <QColor>
#include <QPalette>

namespace quenlark::FormText {

void makeCaption(QLabel *label)
{
    QFont font = label->font();
    // Relative to the present size, so a second call shrinks the label again: 10 pt becomes 8.5
    // pt, then 7.225 pt.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
}

void setTone(QLabel *label, Tone tone)
{
    QPalette palette = label->palette();
    const QColor text = label->palette().color(QPalette::WindowText);
    // Light text means a dark background, so white text, lightness 255, gets the brighter colours.
    const bool dark = text.lightness() > 128;
    QColor colour;
    switch (tone) {
    case Tone::normal: colour = text; break;
    case Tone::secondary: colour = label->palette().color(QPalette::PlaceholderText); break;
    case Tone::red: colour = dark ? QColor(0xff, 0x6b, 0x60) : QColor(0xc0, 0x1c, 0x28); break;
    case Tone::orange: colour = dark ? QColor(0xff, 0xa3, 0x48) : QColor(0xb3, 0x5c, 0x00); break;
    case Tone::green: colour = dark ? QColor(0x57, 0xe3, 0x89) : QColor(0x1a, 0x7f, 0x37); break;
    }
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QLabel *caption(const QString &text, Tone tone, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    makeCaption(label);
    setTone(label, tone);
    return label;
}

} // namespace quenlark::FormText
