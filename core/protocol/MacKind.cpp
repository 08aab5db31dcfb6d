/*
 * Finds out which kind of computer a name or report describes, and maps kinds to their texts. The
 * ways of detection meet in fromMachineName, which looks for known words in a marketing name: a
 * hardware report contains that name, while a DMI product name is first turned into one with the
 * tables. Input that cannot be read or recognised ends as generic instead of an error;
 * fromRawValue alone returns nothing for it.
 */
#include "protocol/MacKind.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <array>
#include <utility>

namespace quenlark {

namespace {

struct CaseNames {
    MacKind::Case kind;
    const char *rawValue;
    const char *symbolName;
};

// namesOf indexes this by the enum's value, so the rows must keep the order of MacKind::Case.
constexpr std::array<CaseNames, 6> caseNames{{
    {MacKind::macMini, "macMini", "macmini"},
    {MacKind::macStudio, "macStudio", "macstudio"},
    {MacKind::macPro, "macPro", "macpro.gen3"},
    {MacKind::macBook, "macBook", "laptopcomputer"},
    {MacKind::iMac, "iMac", "imac"},
    {MacKind::generic, "generic", "desktopcomputer"},
}};

// Tested in this order; the first word found decides.
constexpr std::array<std::pair<const char *, MacKind::Case>, 5> machineNameWords{{
    {"macbook", MacKind::macBook},
    {"mac mini", MacKind::macMini},
    {"mac studio", MacKind::macStudio},
    {"imac", MacKind::iMac},
    {"mac pro", MacKind::macPro},
}};

// Model identifiers of the families that carry their name in the identifier.
constexpr std::array<std::pair<const char *, const char *>, 7> familyNames{{
    {"MacBookPro", "MacBook Pro"},
    {"MacBookAir", "MacBook Air"},
    {"MacBook", "MacBook"},
    {"Macmini", "Mac mini"},
    {"iMacPro", "iMac Pro"},
    {"iMac", "iMac"},
    {"MacPro", "Mac Pro"},
}};

// Apple silicon models are all "MacN,M"; only a table tells them apart.
constexpr std::array<std::pair<const char *, const char *>, 38> siliconNames{{
    {"Mac13,1", "Mac Studio"},    {"Mac13,2", "Mac Studio"},    {"Mac14,13", "Mac Studio"},
    {"Mac14,14", "Mac Studio"},   {"Mac15,14", "Mac Studio"},   {"Mac16,9", "Mac Studio"},
    {"Mac14,3", "Mac mini"},      {"Mac14,12", "Mac mini"},     {"Mac16,10", "Mac mini"},
    {"Mac16,11", "Mac mini"},     {"Mac14,8", "Mac Pro"},       {"Mac15,4", "iMac"},
    {"Mac15,5", "iMac"},          {"Mac16,2", "iMac"},          {"Mac16,3", "iMac"},
    {"Mac14,2", "MacBook Air"},   {"Mac14,15", "MacBook Air"},  {"Mac15,12", "MacBook Air"},
    {"Mac15,13", "MacBook Air"},  {"Mac16,12", "MacBook Air"},  {"Mac16,13", "MacBook Air"},
    {"Mac14,5", "MacBook Pro"},   {"Mac14,6", "MacBook Pro"},   {"Mac14,7", "MacBook Pro"},
    {"Mac14,9", "MacBook Pro"},   {"Mac14,10", "MacBook Pro"},  {"Mac15,3", "MacBook Pro"},
    {"Mac15,6", "MacBook Pro"},   {"Mac15,7", "MacBook Pro"},   {"Mac15,8", "MacBook Pro"},
    {"Mac15,9", "MacBook Pro"},   {"Mac15,10", "MacBook Pro"},  {"Mac15,11", "MacBook Pro"},
    {"Mac16,1", "MacBook Pro"},   {"Mac16,5", "MacBook Pro"},   {"Mac16,6", "MacBook Pro"},
    {"Mac16,7", "MacBook Pro"},   {"Mac16,8", "MacBook Pro"},
}};

const CaseNames &namesOf(MacKind::Case kind)
{
    return caseNames[std::size_t(kind)];
}

} // namespace

std::optional<MacKind> MacKind::fromRawValue(const QString &raw)
{
    for (const CaseNames &names : caseNames)
        if (raw == QLatin1String(names.rawValue))
            return MacKind(names.kind);
    return std::nullopt;
}

// An absent name is treated as an empty one, which contains none of the words. The name is
// lower-cased first, so the words in the table must be lower case too.
MacKind MacKind::fromMachineName(const std::optional<QString> &machineName)
{
    const QString name = machineName.value_or(QString()).toLower();
    // The order decides for "iMac Pro": in lower case it contains both "imac" and "mac pro", and
    // the earlier row makes it iMac.
    for (const auto &[word, kind] : machineNameWords)
        if (name.contains(QLatin1String(word)))
            return kind;
    return generic;
}

MacKind MacKind::fromHardwareReport(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // Text that does not parse gives a null document, which is no object either and ends here.
    if (!document.isObject())
        return generic;
    const QJsonValue hardware = document.object().value(QStringLiteral("SPHardwareDataType"));
    if (!hardware.isArray() || hardware.toArray().isEmpty())
        return generic;
    const QJsonArray entries = hardware.toArray();
    // One entry that is not an object spoils the whole report, although only the first entry is
    // read.
    for (const QJsonValue &entry : entries)
        if (!entry.isObject())
            return generic;
    const QJsonValue machineName = entries.first().toObject().value(QStringLiteral("machine_name"));
    return fromMachineName(machineName.isString() ? std::optional(machineName.toString()) : std::nullopt);
}

QString MacKind::machineNameFromProductName(const QString &productName)
{
    // The sysfs file ends with a newline, which would defeat the exact comparisons below.
    const QString product = productName.trimmed();
    for (const auto &[identifier, name] : siliconNames)
        if (product == QLatin1String(identifier))
            return QString::fromLatin1(name);
    // Splits off the letters before the numbers: "Macmini8,1" captures "Macmini". The family is
    // compared whole, so "MacBook" does not catch "MacBookPro" and the order of that table is
    // free.
    static const QRegularExpression modelIdentifier(QStringLiteral("^([A-Za-z]+)\\d+,\\d+$"));
    const QRegularExpressionMatch match = modelIdentifier.match(product);
    if (match.hasMatch())
        for (const auto &[family, name] : familyNames)
            if (match.captured(1) == QLatin1String(family))
                return QString::fromLatin1(name);
    // Reached by other makers' names and by identifiers in neither table, such as "Mac99,1";
    // fromMachineName then finds no word in it and answers generic.
    return product;
}

MacKind MacKind::fromProductName(const QString &productName)
{
    return fromMachineName(machineNameFromProductName(productName));
}

void MacKind::detect(QObject *context, std::function<void(MacKind)> done)
{
    // A short read from sysfs, no child process: nothing to wait for.
    QFile file(QStringLiteral("/sys/class/dmi/id/product_name"));
    // At most 256 bytes are read. A file that cannot be opened, as on a machine without DMI data,
    // gives generic.
    const MacKind kind =
        file.open(QIODevice::ReadOnly) ? fromProductName(QString::fromUtf8(file.read(256))) : MacKind(generic);
    // Queued although the answer is known by now, so that done does not run before detect has
    // returned.
    QMetaObject::invokeMethod(
        context, [done = std::move(done), kind] { done(kind); }, Qt::QueuedConnection);
}

QString MacKind::rawValue() const
{
    return QString::fromLatin1(namesOf(m_case).rawValue);
}

QString MacKind::symbolName() const
{
    return QString::fromLatin1(namesOf(m_case).symbolName);
}

} // namespace quenlark
