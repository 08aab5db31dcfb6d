#pragma once

#include "Quenlark/AppVersion.h"
#include "Quenlark/UpdateCheckOutcome.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>

class QNetworkReply;

namespace quenlark {

class UserDefaults;

// How long the feed may take to answer, and how often automatic checks run.
struct UpdateCheckTiming {
    std::chrono::milliseconds answerTimeout{std::chrono::seconds(30)};
    std::chrono::milliseconds checkInterval{std::chrono::hours(24)};
};

// The update checker. It reads a JSON feed from an address fixed at build
// time, {"items":[{"version":"1.2.3","url":"https://…"}, …]}, and reports the
// newest item when it is newer than this build; it downloads nothing itself.
// Without an address canCheck stays false and nothing is ever fetched. Its
// preferences and the time of the last check live in the user defaults;
// automatic checks run at most once per check interval.
class AppUpdates : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)
    Q_PROPERTY(quenlark::UpdateCheckOutcome outcome READ outcome NOTIFY outcomeChanged)
    Q_PROPERTY(bool automaticallyChecks READ automaticallyChecks WRITE setAutomaticallyChecks NOTIFY
                   automaticallyChecksChanged)
    Q_PROPERTY(bool automaticallyDownloads READ automaticallyDownloads WRITE setAutomaticallyDownloads NOTIFY
                   automaticallyDownloadsChanged)
    Q_PROPERTY(QDateTime lastCheckTime READ lastCheckTime NOTIFY lastCheckTimeChanged)
public:
    // Booleans, true and false when missing; the time as ISO 8601 UTC text.
    static inline const QString automaticChecksKey = QStringLiteral("automaticUpdateChecks");
    static inline const QString automaticDownloadsKey = QStringLiteral("automaticUpdateDownloads");
    static inline const QString lastCheckKey = QStringLiteral("lastUpdateCheck");

    // The build's QUENLARK_UPDATE_FEED_URL; empty when none was set.
    static QUrl buildFeedUrl();
    static AppVersion buildVersion();

    explicit AppUpdates(UserDefaults &defaults, QUrl feedUrl = buildFeedUrl(), AppVersion current = buildVersion(),
                        UpdateCheckTiming timing = {}, QObject *parent = nullptr);

    // Starts the checker, unless the process runs under the platform's test
    // runner ("XCTestConfigurationFilePath" in the environment). Checks at
    // once when automatic checks are on and the last check is older than the
    // interval.
    void start();
    // Does nothing while canCheck is false.
    void checkForUpdates();

    // True once started with a feed address, except while a check runs.
    bool canCheck() const { return m_canCheck; }
    // Whether this build has a feed to read at all.
    bool hasFeed() const { return !m_feedUrl.isEmpty(); }
    UpdateCheckOutcome outcome() const { return m_outcome; }
    bool automaticallyChecks() const;
    void setAutomaticallyChecks(bool enabled);
    bool automaticallyDownloads() const;
    void setAutomaticallyDownloads(bool enabled);
    // Invalid when there never was one.
    QDateTime lastCheckTime() const;

signals:
    void canCheckChanged(bool canCheck);
    void outcomeChanged(const quenlark::UpdateCheckOutcome &outcome);
    void automaticallyChecksChanged(bool enabled);
    void automaticallyDownloadsChanged(bool enabled);
    void lastCheckTimeChanged(const QDateTime &time);

private:
    void finish(QNetworkReply *reply);
    void setOutcome(UpdateCheckOutcome outcome);
    void updateCanCheck();
    void scheduleAutomaticCheck();

    UserDefaults &m_defaults;
    const QUrl m_feedUrl;
    const AppVersion m_current;
    const UpdateCheckTiming m_timing;
    QNetworkAccessManager m_network;
    QTimer m_schedule;
    QNetworkReply *m_reply = nullptr; // the check in flight, owned by m_network
    bool m_started = false;
    bool m_canCheck = false;
    UpdateCheckOutcome m_outcome;
};

} // namespace quenlark
