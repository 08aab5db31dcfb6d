// Reads the input as a typed pairing key and checks the reader against the
// rules written the obvious way; whatever it reads must show and read back
// as the same key. The input's first 15 bytes, taken as a key, must survive
// the display string too.
//
// Input: one byte choosing the text's encoding (even: UTF-8, odd: UTF-16 in
// host order, so that every code unit and lone surrogate is reachable), then
// the text.

#include "protocol/PairingKey.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

using namespace quenlark;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The 24 symbols the text stands for, in canonical form; none when it is no key.
std::optional<QString> referenceSymbols(const QString &text)
{
    QString symbols;
    for (const QChar c : text.toUpper()) {
        if (c == u'-' || c.isSpace())
            continue;
        QChar symbol = c == u'O' ? u'0' : (c == u'I' || c == u'L') ? u'1' : c;
        if (!QStringLiteral("0123456789ABCDEFGHJKMNPQRSTVWXYZ").contains(symbol))
            return std::nullopt;
        symbols.append(symbol);
    }
    if (symbols.size() != 24)
        return std::nullopt;
    return symbols;
}

bool isCanonicalDisplay(const QString &display)
{
    if (display.size() != 29)
        return false;
    for (qsizetype i = 0; i < display.size(); ++i)
        if ((i % 5 == 4) != (display[i] == u'-'))
            return false;
    return referenceSymbols(display).has_value();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *input, std::size_t size)
{
    if (size == 0)
        return 0;
    const char *body = reinterpret_cast<const char *>(input + 1);
    const std::size_t length = size - 1;
    QString text;
    if (input[0] % 2 == 0) {
        text = QString::fromUtf8(body, static_cast<qsizetype>(length));
    } else {
        text.resize(static_cast<qsizetype>(length / 2));
        std::memcpy(text.data(), body, length / 2 * 2);
    }

    const auto key = PairingKey::fromDisplayString(text);
    const auto expected = referenceSymbols(text);
    check(key.has_value() == expected.has_value());
    if (key) {
        const QString display = key->displayString();
        check(isCanonicalDisplay(display));
        check(QString(display).remove(u'-') == *expected);
        check(PairingKey::fromDisplayString(display) == key);
        check(PairingKey::fromDisplayString(display.toLower()) == key);
        check(key->data().size() == PairingKey::byteCount);
        check(PairingKey::fromData(key->data()) == key);
    }

    if (length >= PairingKey::byteCount) {
        const auto raw = PairingKey::fromData(QByteArrayView(body, PairingKey::byteCount));
        check(raw.has_value());
        check(raw->data() == QByteArray(body, PairingKey::byteCount));
        check(isCanonicalDisplay(raw->displayString()));
        check(PairingKey::fromDisplayString(raw->displayString()) == raw);
    }
    return 0;
}
