/*
 * Fetches the update feed, picks its newest item and reports whether that is newer than this
 * build. A check begins by hand or from a single-shot timer, runs asynchronously, and ends in one
 * place that sets the outcome and arms the timer again. The pending reply doubles as the busy
 * flag, so the permission to check must be recomputed whenever it is set or cleared, and before
 * scheduling, which relies on it.
 */
#include "Quenlark/AppUpdates.h"

#include "Quenlark/AssignChanged.h"
#include "Quenlark/UserDefaults.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <climits>

namespace quenlark {

namespace {

// A feed is a few lines; anything much larger is not one.
constexpr qint64 feedLimitBytes = 1024 * 1024;
// Marks a reply this checker aborted because it grew beyond the limit.
constexpr char tooLargeProperty[] = "quenlarkTooLarge";

struct FeedItem {
    AppVersion version;
    QUrl address;
};

// The newest item, none for an empty feed, or why the feed is not one.
Result<std::optional<FeedItem>> parseFeed(const QByteArray &body)
{
    const auto malformed = [](const QString &why) {
        return Error(Failure{QCoreApplication::translate("quenlark::AppUpdates", "The update feed could not be read: %1").arg(why)});
    };
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return malformed(parseError.errorString());
    const QJsonValue items = document.object().value(QStringLiteral("items"));
    if (!document.isObject() || !items.isArray())
        return malformed(QCoreApplication::translate("quenlark::AppUpdates", "it has no list of items."));

    // One bad item rejects the whole feed, even when another is newer and valid. Only a strictly
    // greater version replaces the newest, so for 1.9, 1.10 and 1.10.0 the result is 1.10 with its
    // own address.
    std::optional<FeedItem> newest;
    for (const QJsonValue &item : items.toArray()) {
        const std::optional<AppVersion> version =
            AppVersion::parse(item.toObject().value(QStringLiteral("version")).toString());
        const QUrl address(item.toObject().value(QStringLiteral("url")).toString(), QUrl::StrictMode);
        if (!version)
            return malformed(QCoreApplication::translate("quenlark::AppUpdates", "an item has no valid version."));
        if (!address.isValid() || (address.scheme() != u"https" && address.scheme() != u"http"))
            return malformed(QCoreApplication::translate("quenlark::AppUpdates", "an item has no valid address."));
        if (!newest || *version > newest->version)
            newest = FeedItem{*version, address};
    }
    return newest;
}

} // namespace

QUrl AppUpdates::buildFeedUrl()
{
    return QUrl(QStringLiteral(QUENLARK_UPDATE_FEED_URL));
}

AppVersion AppUpdates::buildVersion()
{
    // The result is dereferenced unchecked, so the build's version must be runs of digits joined
    // by dots.
    return *AppVersion::parse(QStringLiteral(QUENLARK_VERSION));
}

AppUpdates::AppUpdates(UserDefaults &defaults, QUrl feedUrl, AppVersion current, UpdateCheckTiming timing, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_feedUrl(std::move(feedUrl)), m_current(std::move(current)),
      m_timing(timing)
{
    // Follows redirects except from https down to http.
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_schedule.setSingleShot(true);
    connect(&m_schedule, &QTimer::timeout, this, &AppUpdates::checkForUpdates);
}

void AppUpdates::start()
{
    if (qEnvironmentVariableIsSet("XCTestConfigurationFilePath") || m_started)
        return;
    m_started = true;
    // Needs m_started set already, and the scheduling after it needs the fresh m_canCheck.
    updateCanCheck();
    scheduleAutomaticCheck();
}

void AppUpdates::checkForUpdates()
{
    if (!m_canCheck)
        return;
    // A check by hand replaces the automatic one that was waiting; a new one is scheduled when
    // this check ends.
    m_schedule.stop();
    // The time is noted when the check starts, so a failed check counts as well. The signal
    // follows only a successful write, because lastCheckTime reads the stored value.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_defaults.setString(lastCheckKey, now.toString(Qt::ISODateWithMs)).ok())
        emit lastCheckTimeChanged(now);

    QNetworkRequest request(m_feedUrl);
    request.setTransferTimeout(int(std::min<qint64>(m_timing.answerTimeout.count(), INT_MAX)));
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Quenlark/") + m_current.text());
    m_reply = m_network.get(request);
    connect(m_reply, &QNetworkReply::readyRead, m_reply, [reply = m_reply] {
        // Nothing is read before the reply finishes, so the bytes available are all that have
        // arrived so far.
        if (reply->bytesAvailable() > feedLimitBytes) {
            // Marked before the abort, which can emit finished at once; finish would otherwise
            // take the cancellation for a time-out.
            reply->setProperty(tooLargeProperty, true);
            reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::finished, this, [this, reply = m_reply] { finish(reply); });
    updateCanCheck();
}

void AppUpdates::finish(QNetworkReply *reply)
{
    // Deleted later because this runs inside the reply's own signal.
    reply->deleteLater();
    m_reply = nullptr;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    UpdateCheckOutcome outcome;
    outcome.kind = UpdateCheckOutcome::Kind::failed;
    // The order of these tests matters. An oversized reply was cancelled too, so it comes before
    // the time-out, and an HTTP error such as 404 also sets a network error, so the status comes
    // first to give the clearer message. The size is tested again for data that came in with the
    // end of the transfer.
    if (reply->property(tooLargeProperty).toBool() || reply->bytesAvailable() > feedLimitBytes) {
        outcome.description = QCoreApplication::translate("quenlark::AppUpdates", "The update feed is too large.");
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
        // Qt cancels a transfer that passes its time-out.
        outcome.description = QCoreApplication::translate("quenlark::AppUpdates", "The update server did not answer in time.");
    } else if (status.isValid() && status.toInt() != 200) {
        outcome.description = QCoreApplication::translate("quenlark::AppUpdates", "The update server answered with status %1.").arg(status.toInt());
    } else if (reply->error() != QNetworkReply::NoError) {
        outcome.description = QCoreApplication::translate("quenlark::AppUpdates", "Could not reach the update server: %1").arg(reply->errorString());
    } else if (const auto newest = parseFeed(reply->readAll()); !newest) {
        outcome.description = newest.error().description();
    } else if (*newest && (*newest)->version > m_current) {
        outcome = {UpdateCheckOutcome::Kind::updateAvailable, (*newest)->version.text(), (*newest)->address, {}};
    } else {
        outcome = {UpdateCheckOutcome::Kind::upToDate, {}, {}, {}};
    }
    setOutcome(std::move(outcome));
    updateCanCheck();
    scheduleAutomaticCheck();
}

void AppUpdates::setOutcome(UpdateCheckOutcome outcome)
{
    if (assignChanged(m_outcome, std::move(outcome)))
        emit outcomeChanged(m_outcome);
}

void AppUpdates::updateCanCheck()
{
    const bool canCheck = m_started && m_feedUrl.isValid() && !m_feedUrl.isEmpty() && !m_reply;
    if (assignChanged(m_canCheck, canCheck))
        emit canCheckChanged(m_canCheck);
}

void AppUpdates::scheduleAutomaticCheck()
{
    // Stopped first, so that turning automatic checks off also cancels a waiting one.
    m_schedule.stop();
    if (!m_canCheck || !automaticallyChecks())
        return;
    const QDateTime last = lastCheckTime();
    const qint64 interval = m_timing.checkInterval.count();
    // A last check in the future (the clock was set back) counts as now.
    const qint64 since = last.isValid() ? std::max<qint64>(0, last.msecsTo(QDateTime::currentDateTimeUtc())) : interval;
    m_schedule.start(int(std::clamp<qint64>(interval - since, 0, INT_MAX)));
}

bool AppUpdates::automaticallyChecks() const
{
    return m_defaults.boolean(automaticChecksKey).value_or(true);
}

void AppUpdates::setAutomaticallyChecks(bool enabled)
{
    // Compared with the effective value, so enabling while nothing is stored writes nothing. After
    // a failed write nothing is announced, since the getter still returns the old value.
    if (enabled == automaticallyChecks() || !m_defaults.setBoolean(automaticChecksKey, enabled).ok())
        return;
    emit automaticallyChecksChanged(enabled);
    scheduleAutomaticCheck();
}

bool AppUpdates::automaticallyDownloads() const
{
    return m_defaults.boolean(automaticDownloadsKey).value_or(false);
}

void AppUpdates::setAutomaticallyDownloads(bool enabled)
{
    if (enabled == automaticallyDownloads() || !m_defaults.setBoolean(automaticDownloadsKey, enabled).ok())
        return;
    emit automaticallyDownloadsChanged(enabled);
}

QDateTime AppUpdates::lastCheckTime() const
{
    const std::optional<QString> stored = m_defaults.string(lastCheckKey);
    // Text that is not such a time gives an invalid date, which the scheduling treats as never
    // checked.
    return stored ? QDateTime::fromString(*stored, Qt::ISODateWithMs) : QDateTime();
}

} // namespace quenlark
