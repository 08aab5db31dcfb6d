#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

namespace quenlark {

// A receiver's secret: fifteen random bytes, used as the TLS pre-shared key
// and shown to people as 24 Crockford Base32 symbols in six groups of four
// ("XXXX-XXXX-XXXX-XXXX-XXXX-XXXX").
class PairingKey {
public:
    static constexpr qsizetype byteCount = 15;

    // A key holding exactly these bytes; none unless there are byteCount of them.
    static std::optional<PairingKey> fromData(QByteArrayView bytes);

    // A new key from GnuTLS's generator for keys; none when the
    // generator fails, never a weak key.
    static std::optional<PairingKey> generate();

    // The key as a person types it: case, dashes and white space do not
    // matter, O reads as 0, I and L as 1. None unless the text holds exactly
    // 24 symbols and nothing else.
    static std::optional<PairingKey> fromDisplayString(QStringView text);

    QString displayString() const;
    QByteArray data() const;

    friend bool operator==(const PairingKey &, const PairingKey &) = default;

private:
    using Bytes = std::array<std::uint8_t, byteCount>;

    explicit PairingKey(const Bytes &bytes) : m_bytes(bytes) {}

    Bytes m_bytes;
};

} // namespace quenlark
