/*
 * Parses dotted version text into numbers and orders versions number by number.
 */
#include "Quenlark/AppVersion.h"

#include <algorithm>

namespace quenlark {

std::optional<AppVersion> AppVersion::parse(QStringView text)
{
    QList<quint64> parts;
    for (QStringView part : text.split(u'.')) {
        const bool digits = !part.isEmpty() && std::all_of(part.begin(), part.end(), [](QChar c) {
            return c >= u'0' && c <= u'9';
        });
        bool ok = false;
        // Digits alone can still fail: a number above 18446744073709551615 does not fit and clears
        // ok, so the whole text is refused. An empty part, as in "1..2", leaves ok false as well.
        const quint64 number = digits ? part.toULongLong(&ok) : 0;
        if (!ok)
            return std::nullopt;
        parts.append(number);
    }
    return AppVersion(text.toString(), std::move(parts));
}

std::strong_ordering operator<=>(const AppVersion &a, const AppVersion &b)
{
    const qsizetype count = std::max(a.m_parts.size(), b.m_parts.size());
    for (qsizetype i = 0; i < count; ++i) {
        // value() gives 0 past the end of the shorter list, so 1.10 against 1.10.0 ends by
        // comparing 0 with 0.
        const quint64 left = a.m_parts.value(i, 0);
        const quint64 right = b.m_parts.value(i, 0);
        if (left != right)
            return left <=> right;
    }
    return std::strong_ordering::equal;
}

} // namespace quenlark
