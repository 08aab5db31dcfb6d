/*
 * Copies a pairing key as text and confirms it in the button's own label until a timer restores
 * it.
 */
#include "Quenlark/ui/CopyKeyButton.h"

#include "protocol/PairingKey.h"

#include <QApplication>
#include <QClipboard>
#include <QTimer>

namespace quenlark {

CopyKeyButton::CopyKeyButton(QWidget *parent)
    : QPushButton(tr("Copy"), parent)
{
}

void CopyKeyButton::copy(const PairingKey &key)
{
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(key.displayString());
    setText(tr("Copied"));
    // Bound to the button, so nothing fires once it is destroyed.
    QTimer::singleShot(copiedDuration, this, [this] { setText(tr("Copy")); });
}

} // namespace quenlark
