#pragma once

#include <QPushButton>

#include <chrono>

namespace quenlark {

class PairingKey;

// "Copy" beside a pairing key: puts the key on the clipboard and says
// "Copied" for a moment, wherever the key is shown.
class CopyKeyButton : public QPushButton {
    Q_OBJECT

public:
    explicit CopyKeyButton(QWidget *parent = nullptr);

    void copy(const PairingKey &key);

private:
    static constexpr std::chrono::milliseconds copiedDuration{2000};
};

} // namespace quenlark
