#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace quenlark {

// Time points as RFC 3339 internet date-times in UTC: the one reader and
// writer for every text that carries one.
class InternetDateTime {
public:
    InternetDateTime() = delete;

    // Whether a fraction of a second may follow the seconds. Where it may, it
    // is dropped: time points are whole seconds, so what is read can be
    // written back unchanged.
    enum class Fraction { refused, dropped };

    // Date, time to the second, and "Z" or an offset (either case of "T" and
    // "Z"), as the instant in UTC. Absent for anything else, for a date or
    // time that does not exist, and outside the years 1 to 9999 in UTC.
    static std::optional<QDateTime> read(QStringView text, Fraction fraction);

    // YYYY-MM-DDThh:mm:ssZ of the instant, its fraction of a second dropped.
    // Absent for an invalid time point or one outside the years 1 to 9999.
    static std::optional<QString> write(const QDateTime &time);
};

} // namespace quenlark
