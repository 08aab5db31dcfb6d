/*
 * Keeps a JSON object on disk that maps a receiver's name to its port and address texts. Each call
 * reads the file afresh, so no state but the path lives in the object. Changes go through read,
 * edit one entry, write the whole object back, which leaves the other receivers' entries in place.
 * Failures to read give an empty object and failures to write are dropped, so callers see no
 * error.
 */
#include "ReceiverAddressMemory.h"

#include "Quenlark/XdgFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenlark {

namespace {

// Far more than anyone pairs with: a file that grew past it is not ours to trust.
constexpr qint64 fileLimit = 256 * 1024;
const QString addressesKey = QStringLiteral("addresses");
const QString portKey = QStringLiteral("port");

QJsonObject read(const QString &path)
{
    // Opened without waiting and read only when it is a file: a pipe in its
    // place would hold the run up, a device would never end.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    struct stat status {};
    QFile file;
    // The type is checked on the open descriptor, not on the path, so what was checked is what
    // gets read. The file object closes the descriptor only after a successful open; the failing
    // branch closes it by hand.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)
        || !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return {};
    }
    // One byte more than the limit is requested: a file of exactly 262144 bytes passes, while a
    // larger one shows itself without being read whole.
    const QByteArray bytes = file.read(fileLimit + 1);
    if (bytes.size() > fileLimit)
        return {};
    return QJsonDocument::fromJson(bytes).object();
}

void write(const QString &path, const QJsonObject &entries)
{
    // QSaveFile creates no folders, so a first run needs this.
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(entries).toJson(QJsonDocument::Compact));
        file.commit();
    }
}

} // namespace

QString ReceiverAddressMemory::defaultPath()
{
    return XdgFolders::stateHome() + QStringLiteral("/quenlark/receiver-addresses.json");
}

ReceiverAddressMemory::ReceiverAddressMemory(QString path) : m_path(std::move(path)) {}

std::optional<ServiceEndpoint> ReceiverAddressMemory::recall(const QString &name) const
{
    const QJsonObject entry = read(m_path).value(name).toObject();
    const int port = entry.value(portKey).toInt(0);
    // A missing or non-numeric port reads as 0 and is rejected here, before the narrowing to 16
    // bits could turn 65537 into 1.
    if (port <= 0 || port > 65535)
        return std::nullopt;
    ServiceEndpoint endpoint;
    endpoint.name = name;
    endpoint.port = quint16(port);
    for (const QJsonValue &text : entry.value(addressesKey).toArray()) {
        const QHostAddress address(text.toString());
        // Text that does not parse gives a null address; it is skipped and the rest stay usable.
        if (!address.isNull())
            endpoint.addresses.append(address);
    }
    if (endpoint.addresses.isEmpty())
        return std::nullopt;
    return endpoint;
}

void ReceiverAddressMemory::remember(const QString &name, const ServiceEndpoint &endpoint) const
{
    QJsonArray addresses;
    for (const QHostAddress &address : endpoint.addresses)
        addresses.append(address.toString());
    QJsonObject entries = read(m_path);
    const QJsonObject entry{{addressesKey, addresses}, {portKey, endpoint.port}};
    // An unchanged entry leaves the file untouched.
    if (entries.value(name) == entry)
        return;
    entries.insert(name, entry);
    write(m_path, entries);
}

void ReceiverAddressMemory::forget(const QString &name) const
{
    QJsonObject entries = read(m_path);
    if (!entries.contains(name))
        return;
    entries.remove(name);
    write(m_path, entries);
}

} // namespace quenlark
