#include "FileKeyStore.h"

#include "Quenlark/XdgFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

namespace quenlark {

namespace {

// The stored object, or null when the file is there but is not one; `bytes`
// holds what was read, and nothing when the file could not be opened.
std::optional<QJsonObject> readObject(const QString &path, std::optional<QByteArray> *bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.exists() ? std::nullopt : std::optional(QJsonObject());
    *bytes = file.readAll();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(**bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Each `"account": "hex"` pair still whole in a damaged file.
QJsonObject salvage(const QByteArray &bytes)
{
    static const QRegularExpression pair(QStringLiteral(R"re("((?:[^"\\]|\\.)*)"\s*:\s*"([0-9A-Fa-f]+)")re"));
    QJsonObject object;
    for (const QRegularExpressionMatch &match : pair.globalMatch(QString::fromUtf8(bytes))) {
        const QJsonDocument account =
            QJsonDocument::fromJson(QStringLiteral("[\"%1\"]").arg(match.captured(1)).toUtf8());
        if (account.isArray() && account.array().at(0).isString())
            object.insert(account.array().at(0).toString(), match.captured(2));
    }
    return object;
}

// An exclusive flock(2) on "<file>.lock" for the scope: it excludes other
// processes and other threads alike, and the kernel drops it with the process.
class FileLock {
public:
    // Waits until the lock is free. It sits on a separate file because each save replaces the key
    // file, and a lock on the replaced one would not exclude whoever opens the new one. O_CLOEXEC
    // keeps programs started meanwhile from inheriting it.
    explicit FileLock(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time and release the lock early.
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

std::optional<PairingKey> keyIn(const QJsonObject &object, const QString &account)
{
    const QJsonValue value = object.value(account);
    if (!value.isString())
        return std::nullopt;
    // Encoding the bytes again exposes skipped characters: "01 02" decodes to two bytes and comes
    // back as "0102", which differs. Upper-case digits are accepted.
    const QByteArray hex = value.toString().toLatin1();
    const QByteArray bytes = QByteArray::fromHex(hex);
    // fromHex skips what is not a digit; only the exact form counts.
    if (bytes.toHex() != hex.toLower())
        return std::nullopt;
    return PairingKey::fromData(bytes);
}

// `bytes` as the file `path`, replaced atomically and readable by its owner
// alone from the first byte, whatever the umask.
Result<void> writePrivately(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Error(Failure{QCoreApplication::translate(
            "quenlark::FileKeyStore", "Could not write %1: %2").arg(path, file.errorString())});
    if (::fchmod(file.handle(), 0600) != 0) {
        file.cancelWriting();
        return Error(Failure{QCoreApplication::translate(
            "quenlark::FileKeyStore", "Could not restrict %1 to its owner.").arg(path)});
    }
    file.write(bytes);
    if (!file.commit())
        return Error(Failure{QCoreApplication::translate(
            "quenlark::FileKeyStore", "Could not write %1: %2").arg(path, file.errorString())});
    return {};
}

} // namespace

QString FileKeyStore::standardPath()
{
    return XdgFolders::stateHome() + QStringLiteral("/quenlark/keys.json");
}

void FileKeyStore::toStandardError(const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", QCoreApplication::applicationName().toUtf8().constData(),
                 text.toUtf8().constData());
    std::fflush(stderr);
}

Result<QJsonObject> FileKeyStore::read() const
{
    std::optional<QByteArray> bytes;
    const std::optional<QJsonObject> object = readObject(m_path, &bytes);
    m_damaged = !object;
    if (object)
        return *object;
    if (!bytes)
        return Error(Failure{QCoreApplication::translate(
            "quenlark::FileKeyStore", "The key file %1 cannot be read.").arg(m_path)});
    // The copy keeps what could not be read, for the user; once per run. It is
    // made of the bytes read, not of the file, which another process may have
    // replaced with what it could read since.
    if (!m_copied) {
        const QString aside = m_path + QStringLiteral(".bad");
        if (!writePrivately(aside, *bytes))
            return Error(Failure{QCoreApplication::translate(
                "quenlark::FileKeyStore", "The key file %1 is damaged and could not be copied aside.").arg(m_path)});
        m_copied = true;
        m_warn(QCoreApplication::translate("quenlark::FileKeyStore",
                                           "The key file %1 is damaged: the keys that could still be read are used, "
                                           "and a copy of the file is in %2.")
                   .arg(m_path, aside));
    }
    return salvage(*bytes);
}

void FileKeyStore::load(const QString &account, QObject *context, Lookup<PairingKey> done)
{
    const Result<QJsonObject> object = read();
    const std::optional<PairingKey> key = object ? keyIn(*object, account) : std::nullopt;
    QMetaObject::invokeMethod(context, [done = std::move(done), key] { done(key); }, Qt::QueuedConnection);
}

void FileKeyStore::save(const PairingKey &key, const QString &account, QObject *context, Completion<void> done)
{
    const QString hex = QString::fromLatin1(key.data().toHex());
    const Result<void> saved = update([&](QJsonObject &object) { object.insert(account, hex); });
    QMetaObject::invokeMethod(context, [done = std::move(done), saved] { done(saved); }, Qt::QueuedConnection);
}

void FileKeyStore::remove(const QString &account)
{
    (void)update([&](QJsonObject &object) { object.remove(account); });
}

Result<void> FileKeyStore::update(const std::function<void(QJsonObject &)> &change) const
{
    const QFileInfo info(m_path);
    QDir folder = info.dir();
    if (!folder.exists()) {
        if (!folder.mkpath(QStringLiteral(".")))
            return Error(Failure{QCoreApplication::translate(
                "quenlark::FileKeyStore", "Could not make the folder %1.").arg(folder.path())});
        ::chmod(QFile::encodeName(folder.path()).constData(), 0700);
    }
    const FileLock lock(m_path + QStringLiteral(".lock"));
    if (!lock.held())
        return Error(Failure{QCoreApplication::translate(
            "quenlark::FileKeyStore", "Could not lock the key file %1.").arg(m_path)});

    Result<QJsonObject> read = this->read();
    if (!read)
        return read.error();
    QJsonObject object = std::move(read).value();
    change(object);

    return writePrivately(m_path, QJsonDocument(object).toJson(QJsonDocument::Indented));
}

} // namespace quenlark
