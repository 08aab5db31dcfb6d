#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quenlark {

// What kind of computer a receiver is, advertised in its TXT record "kind".
class MacKind {
public:
    enum Case { macMini, macStudio, macPro, macBook, iMac, generic };

    constexpr MacKind(Case c = generic) : m_case(c) {}

    // Exactly the six raw values, case-sensitive.
    static std::optional<MacKind> fromRawValue(const QString &raw);
    // By the words a marketing name contains ("MacBook Pro" → macBook); anything else is generic.
    static MacKind fromMachineName(const std::optional<QString> &machineName);
    // From a hardware report in the JSON form of `system_profiler -json SPHardwareDataType`.
    static MacKind fromHardwareReport(const QByteArray &json);
    // A DMI product name as a machine name: a Mac's model identifier becomes
    // its marketing name ("Macmini8,1" → "Mac mini"); anything else stays.
    static QString machineNameFromProductName(const QString &productName);
    // The kind for a DMI product name, through its machine name.
    static MacKind fromProductName(const QString &productName);
    // This computer's kind, from its DMI product name; never fails. `done`
    // is called from the event loop, unless `context` is destroyed first.
    static void detect(QObject *context, std::function<void(MacKind)> done);

    QString rawValue() const;
    QString symbolName() const;
    constexpr Case value() const { return m_case; }

    friend constexpr bool operator==(MacKind, MacKind) = default;

private:
    Case m_case;
};

} // namespace quenlark
