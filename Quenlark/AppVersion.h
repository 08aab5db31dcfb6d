#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <compare>
#include <optional>

namespace quenlark {

// A version as the update feed writes it: whole numbers joined by dots
// ("1.10.2"), compared number by number, a missing part counting as 0, so
// "1.10" is newer than "1.9" and equal to "1.10.0".
class AppVersion {
public:
    // None unless the text is one or more dot-separated runs of digits.
    static std::optional<AppVersion> parse(QStringView text);

    QString text() const { return m_text; }

    friend std::strong_ordering operator<=>(const AppVersion &a, const AppVersion &b);
    friend bool operator==(const AppVersion &a, const AppVersion &b) { return (a <=> b) == 0; }

private:
    AppVersion(QString text, QList<quint64> parts) : m_text(std::move(text)), m_parts(std::move(parts)) {}

    QString m_text;
    QList<quint64> m_parts;
};

} // namespace quenlark
