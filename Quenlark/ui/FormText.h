#pragma once

#include <QLabel>
#include <QString>

namespace quenlark {

// The few text styles of the settings forms.
namespace FormText {

enum class Tone { normal, secondary, red, orange, green };

// A wrapping label in caption size.
QLabel *caption(const QString &text, Tone tone = Tone::secondary, QWidget *parent = nullptr);
// Colours a label; the secondary colour follows the palette, the others are
// chosen to be readable on light and dark backgrounds alike.
void setTone(QLabel *label, Tone tone);
// Makes a label caption-sized.
void makeCaption(QLabel *label);

} // namespace FormText

} // namespace quenlark
