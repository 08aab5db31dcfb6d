/*
 * Converts between date-time texts and instants in UTC. Reading takes the part up to the seconds
 * from fixed positions, then steps over a fraction and the zone, and finally checks that date and
 * time exist. Both directions apply the same year check to the UTC value, so what was read can be
 * written.
 */
#include "protocol/InternetDateTime.h"

namespace quenlark {

namespace {

// Years outside 1…9999 have no four-digit form.
bool hasFourDigitYear(const QDateTime &utc)
{
    return utc.isValid() && utc.date().year() >= 1 && utc.date().year() <= 9999;
}

} // namespace

std::optional<QDateTime> InternetDateTime::read(QStringView text, Fraction fraction)
{
    // Gives -1 for a non-digit or a position past the end, so a short text needs no length check
    // of its own and signs or blanks are refused.
    auto number = [&](qsizetype at, qsizetype count) {
        if (at + count > text.size())
            return -1;
        int value = 0;
        for (qsizetype i = at; i < at + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    auto is = [&](qsizetype at, char16_t a, char16_t b = 0) {
        return at < text.size() && (text[at] == a || (b && text[at] == b));
    };

    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || !is(4, u'-')
        || !is(7, u'-') || !is(10, u'T', u't') || !is(13, u':') || !is(16, u':'))
        return std::nullopt;

    qsizetype at = 19;
    if (is(at, u'.')) {
        if (fraction == Fraction::refused)
            return std::nullopt;
        const qsizetype digits = ++at;
        while (number(at, 1) >= 0)
            ++at;
        // A point needs at least one digit after it: "12:00:00.Z" is refused.
        if (at == digits)
            return std::nullopt;
    }
    int offsetSeconds = 0;
    if (is(at, u'Z', u'z')) {
        at += 1;
    } else if (is(at, u'+', u'-')) {
        const int hours = number(at + 1, 2), minutes = number(at + 4, 2);
        if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || !is(at + 3, u':'))
            return std::nullopt;
        offsetSeconds = (hours * 60 + minutes) * 60 * (text[at] == u'-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;

    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // QTime has no second 60, so a leap second counts as a time that does not exist.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The text holds local time, so the offset is subtracted: 01:30 at +02:00 is 23:30 UTC on the
    // day before. This can move the year, hence the check after it.
    const QDateTime utc = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    if (!hasFourDigitYear(utc))
        return std::nullopt;
    return utc;
}

std::optional<QString> InternetDateTime::write(const QDateTime &time)
{
    const QDateTime utc = time.toUTC();
    if (!hasFourDigitYear(utc))
        return std::nullopt;
    const QDate date = utc.date();
    const QTime clock = utc.time();
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", date.year(), date.month(), date.day(),
                             clock.hour(), clock.minute(), clock.second());
}

} // namespace quenlark
