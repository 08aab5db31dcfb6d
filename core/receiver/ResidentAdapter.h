#pragma once

#include "protocol/LineFramer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>

class QProcess;
class QTimer;

namespace quenlark {

// The media adapter kept running ("mediaremote-adapter.pl FRAMEWORK stream"):
// one request per line on its standard input, one answer per line on its
// standard output, and unrequested "changed" lines between them. Requests
// are answered in order, one at a time.
//
// A helper that dies, outlasts `timeout` on a request, writes a line that is
// no answer or one longer than 1 MiB is killed: every request it holds
// fails (its caller may run the one-shot adapter instead), and a new helper
// starts at most once per startSpacing. One that fails giveUpAfter times in a
// row, each within a minute of its start, is not started again: the caller
// stays on one-shot runs, said once in the log.
class ResidentAdapter : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds startSpacing{1000};
    static constexpr int giveUpAfter = 5;
    // Requests beyond this fail at once: the helper is not keeping up.
    static constexpr std::size_t queueBound = 32;
    // How long the helper outlives its last watcher: commands given one
    // after another from the command line each connect anew, and find it
    // running instead of waiting for a new one (or, inside startSpacing,
    // for one-shot runs).
    static constexpr std::chrono::milliseconds linger{2000};

    ResidentAdapter(QString scriptPath, QString frameworkPath, std::chrono::milliseconds timeout,
                    QObject *parent = nullptr);
    ~ResidentAdapter() override;

    // Whether requests may go to the helper, running or to be started.
    bool available() const { return !m_givenUp; }

    // Whether a request that failed reached the helper, which may then have
    // acted on it.
    enum class Delivery { unsent, sent };

    // Sends `line`. `answered` gets the answer and says whether it is one of
    // the kind asked for; when it is not, the helper counts as broken. When
    // the helper cannot answer, `failed` runs instead. Neither runs once this
    // object is destroyed; either may run before request() returns.
    void request(const QByteArray &line, std::function<bool(const QByteArray &)> answered,
                 std::function<void(Delivery)> failed);

    // While watched, the helper is kept running (restarted with the same
    // spacing after a failure), so that its change notices come; unwatched
    // for `linger`, it is stopped and started again by the next request.
    void setWatched(bool watched);

signals:
    // The helper heard a player change what a reading would show.
    void changed();
    // The helper is given up for this object's life.
    void gaveUp();

private:
    struct Pending {
        QByteArray line;
        std::function<bool(const QByteArray &)> answered;
        std::function<void(Delivery)> failed;
        Delivery delivery = Delivery::unsent;
    };

    bool ensureRunning();
    void writeNext();
    void readAnswers();
    void broken(const QString &why);
    void stopHelper();
    void failAll();
    void scheduleStart();

    const QString m_scriptPath;
    const QString m_frameworkPath;
    const std::chrono::milliseconds m_timeout;

    QProcess *m_process = nullptr;
    LineFramer m_framer;
    std::deque<Pending> m_queue;
    bool m_written = false; // the front of the queue went to the helper
    QTimer *m_deadline;
    QTimer *m_restart;
    QTimer *m_linger;
    QElapsedTimer m_sinceStart;
    int m_failures = 0;
    bool m_givenUp = false;
    bool m_watched = false;
    bool m_lingering = false; // unwatched, with the helper kept for `linger`
    bool m_rereadDue = false;       // "reread" goes ahead of the next request
    bool m_rereadAnswerDue = false; // its answer comes ahead of the front's
};

} // namespace quenlark
