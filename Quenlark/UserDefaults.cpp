#include "Quenlark/UserDefaults.h"

#include "Quenlark/XdgFolders.h"
#include "protocol/Error.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>
#include <QThread>

#include <cmath>

#include <sys/stat.h>

namespace quenlark {

namespace {

// Long enough for another process's write, short enough that a stuck one
// turns into a readable error instead of a hang.
constexpr int lockWaitMs = 5000;
constexpr int lockRetryMs = 5;

QString lockPath(const QString &path)
{
    return path + QStringLiteral(".lock");
}

// QLockFile's own waiting doubles its pauses up to seconds, so a writer among
// busy ones could wait out the whole limit; short steady retries give every
// writer its turn.
bool lockWithin(QLockFile &lock, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    while (!lock.tryLock(0)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(lockRetryMs);
    }
    return true;
}

} // namespace

QString UserDefaults::standardPath()
{
    return XdgFolders::configHome() + QStringLiteral("/quenlark/settings.json");
}

UserDefaults::UserDefaults(QString path, QObject *parent) : QObject(parent), m_path(std::move(path)) {}

UserDefaults::FileStamp UserDefaults::stamp() const
{
    struct stat info {};
    if (::stat(QFile::encodeName(m_path).constData(), &info) != 0)
        return {};
    return {true, info.st_dev, info.st_ino, info.st_size,
            qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

void UserDefaults::refreshLocked(FileLock fileLock) const
{
    const FileStamp now = stamp();
    // A write always starts from the file itself: the file system's time
    // stamps are coarse and inode numbers come back, so two other writes of
    // the same size within one tick could look like none, and merging onto
    // that stale copy would drop them.
    if (fileLock == FileLock::notHeld && m_loaded && *m_loaded == now)
        return;
    m_loaded = now;
    m_values = {};
    if (!now.exists)
        return;

    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return; // unreadable now; read again once it changes
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        m_values = document.object();
        return;
    }

    // Damaged: keep it aside for the user, unless another process has
    // replaced it meanwhile. A copy kept aside earlier is never thrown away:
    // it may hold the settings the user still wants.
    QLockFile lock(lockPath(m_path));
    if ((fileLock == FileLock::held || lockWithin(lock, lockWaitMs)) && stamp() == now) {
        const QString aside = m_path + QStringLiteral(".bad");
        if (QFile::exists(aside)) {
            const QString stem =
                aside + QFileInfo(aside).lastModified().toUTC().toString(QStringLiteral("'.'yyyyMMdd'T'HHmmss"));
            QString older = stem;
            for (int n = 2; QFile::exists(older); ++n)
                older = stem + QStringLiteral("-%1").arg(n);
            QFile::rename(aside, older);
        }
        if (QFile::rename(m_path, aside)) {
            m_loaded = stamp();
            qWarning("The settings file %s could not be read; it is kept as %s, and the defaults apply until a "
                     "setting is changed.",
                     qUtf8Printable(m_path), qUtf8Printable(aside));
        }
    }
}

QJsonValue UserDefaults::value(const QString &key) const
{
    std::lock_guard guard(m_mutex);
    refreshLocked(FileLock::notHeld);
    return m_values.value(key);
}

std::optional<bool> UserDefaults::boolean(const QString &key) const
{
    const QJsonValue stored = value(key);
    if (!stored.isBool())
        return std::nullopt;
    return stored.toBool();
}

std::optional<qint64> UserDefaults::integer(const QString &key) const
{
    const QJsonValue stored = value(key);
    if (!stored.isDouble())
        return std::nullopt;
    const double number = stored.toDouble();
    // Beyond ±2^63 the conversion would be undefined; such a value is no
    // integer we could have written.
    if (std::trunc(number) != number || std::fabs(number) >= 9.2e18)
        return std::nullopt;
    return qint64(number);
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QJsonValue stored = value(key);
    if (!stored.isString())
        return std::nullopt;
    return stored.toString();
}

std::optional<QStringList> UserDefaults::stringList(const QString &key) const
{
    const QJsonValue stored = value(key);
    if (!stored.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &element : stored.toArray()) {
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

Result<void> UserDefaults::setStringList(const QString &key, const QStringList &value)
{
    return setValue(key, QJsonArray::fromStringList(value));
}

Result<void> UserDefaults::setValue(const QString &key, const QJsonValue &value)
{
    {
        std::lock_guard guard(m_mutex);
        const QFileInfo info(m_path);
        if (!QDir().mkpath(info.absolutePath()))
            return Error(Failure{QCoreApplication::translate("quenlark::UserDefaults", "Could not create the folder %1.").arg(info.absolutePath())});

        QLockFile lock(lockPath(m_path));
        if (!lockWithin(lock, lockWaitMs))
            return Error(Failure{QCoreApplication::translate("quenlark::UserDefaults", "The settings file %1 is locked by another program.").arg(m_path)});

        // What another process wrote last is the base of this change.
        refreshLocked(FileLock::held);
        QJsonObject values = m_values;
        if (value.isUndefined() || value.isNull())
            values.remove(key);
        else
            values.insert(key, value);
        if (values == m_values)
            return {};

        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(QJsonDocument(values).toJson(QJsonDocument::Indented)) < 0 || !file.commit())
            return Error(Failure{QCoreApplication::translate("quenlark::UserDefaults", "Could not write the settings file %1: %2").arg(m_path, file.errorString())});
        m_values = values;
        m_loaded = stamp();
    }
    emit changed(key);
    return {};
}

} // namespace quenlark
