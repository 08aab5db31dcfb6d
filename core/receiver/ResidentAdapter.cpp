/*
 * Feeds requests from a queue to one child process and pairs its answer lines with the front of
 * that queue. request() queues and calls writeNext(), which keeps a single request in flight;
 * readAnswers() takes the front off when its answer comes and writes the next. Failures go through
 * broken(), which stops the process, fails what is queued and, while watched, plans a new start.
 * Callbacks may call back into this object, so the queue and flags are brought up to date before
 * they run.
 */
#include "receiver/ResidentAdapter.h"

#include "receiver/AdapterPaths.h"

#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace quenlark {

namespace {

// rereadLine carries its newline because it is written straight in front of a request; the other
// two are compared whole with lines read.
const QByteArray changedLine = QByteArrayLiteral("\"changed\"");
const QByteArray rereadLine = QByteArrayLiteral("reread\n");
const QByteArray rereadAnswer = QByteArrayLiteral("{\"exitStatus\":0}");
// A helper that served this long before it failed was not failing again and again.
constexpr std::chrono::minutes steadyLife{1};

} // namespace

ResidentAdapter::ResidentAdapter(QString scriptPath, QString frameworkPath, std::chrono::milliseconds timeout,
                                 QObject *parent)
    : QObject(parent)
    , m_scriptPath(std::move(scriptPath))
    , m_frameworkPath(std::move(frameworkPath))
    , m_timeout(timeout)
    , m_deadline(new QTimer(this))
    , m_restart(new QTimer(this))
    , m_linger(new QTimer(this))
{
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        broken(QStringLiteral("did not answer within %1 ms").arg(m_timeout.count()));
    });
    m_restart->setSingleShot(true);
    // A coarse timer may fire early, inside the spacing.
    m_restart->setTimerType(Qt::PreciseTimer);
    // ensureRunning() may still refuse, so the timer is set again rather than the restart being
    // lost.
    connect(m_restart, &QTimer::timeout, this, [this] {
        if (m_watched && !ensureRunning())
            scheduleStart();
    });
    m_linger->setSingleShot(true);
    m_linger->setInterval(linger);
    // Nobody listened for a while: the helper goes, and with it its bus connection.
    connect(m_linger, &QTimer::timeout, this, [this] {
        stopHelper();
        failAll();
    });
}

ResidentAdapter::~ResidentAdapter()
{
    // Emptied without calling `failed`: the callers' callbacks must not run from here.
    m_queue.clear();
    stopHelper();
}

void ResidentAdapter::request(const QByteArray &line, std::function<bool(const QByteArray &)> answered,
                              std::function<void(Delivery)> failed)
{
    // The queue includes the request in flight, so with 32 held the next one is refused.
    // ensureRunning() also refuses while a new start would come too soon after the last.
    if (m_givenUp || m_queue.size() >= queueBound || !ensureRunning())
        return failed(Delivery::unsent);
    m_queue.push_back({line, std::move(answered), std::move(failed)});
    if (!m_watched)
        m_linger->start();
    writeNext();
}

void ResidentAdapter::setWatched(bool watched)
{
    m_watched = watched;
    if (watched) {
        // Unwatched, the helper's notices went unheard and may still be on
        // their way: it reads the players again before the next request,
        // in the same write, so that it costs no round trip of its own.
        m_linger->stop();
        // The flag is cleared even when no helper runs; a helper started below has missed nothing
        // and needs no reread.
        if (std::exchange(m_lingering, false) && m_process)
            m_rereadDue = true;
        if (!ensureRunning())
            scheduleStart();
        return;
    }
    // A restart still pending would start a helper that nobody watches.
    m_restart->stop();
    m_lingering = true;
    m_linger->start();
}

bool ResidentAdapter::ensureRunning()
{
    if (m_process)
        return true;
    // The spacing counts from the last start, not from the failure: a helper that ran for longer
    // than that can be replaced at once.
    if (m_givenUp || (m_sinceStart.isValid() && m_sinceStart.elapsed() < startSpacing.count()))
        return false;
    m_process = new QProcess(this);
    m_process->setStandardErrorFile(QProcess::nullDevice());
    connect(m_process, &QProcess::readyReadStandardOutput, this, &ResidentAdapter::readAnswers);
    connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        broken(status == QProcess::CrashExit ? QStringLiteral("was killed") : QStringLiteral("ended with status %1").arg(exitCode));
    });
    // A process that failed to start emits no finished(), so this is its way into broken(). A
    // crash is left to finished(), or it would be handled from both signals.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            broken(QStringLiteral("cannot start: %1").arg(m_process->errorString()));
    });
    m_sinceStart.start();
    // Written requests wait in the process's buffer until it runs.
    m_process->start(AdapterPaths::interpreter, {m_scriptPath, m_frameworkPath, QStringLiteral("stream")});
    return true;
}

void ResidentAdapter::writeNext()
{
    if (m_written || m_queue.empty() || !m_process)
        return;
    // Moves the mark from "to be sent" to "answer awaited". The one deadline started below then
    // covers both the reread and the request.
    m_rereadAnswerDue = std::exchange(m_rereadDue, false);
    m_process->write((m_rereadAnswerDue ? rereadLine : QByteArray()) + m_queue.front().line + '\n');
    m_queue.front().delivery = Delivery::sent;
    m_written = true;
    m_deadline->start(m_timeout);
}

void ResidentAdapter::readAnswers()
{
    QProcess *const process = m_process;
    const auto lines = m_framer.append(process->readAllStandardOutput());
    if (!lines)
        return broken(QStringLiteral("wrote a line longer than %1 bytes").arg(m_framer.maxLineLength()));
    for (const QByteArray &line : *lines) {
        // A callback may have broken or stopped this helper; the rest of its lines go with it.
        if (m_process != process)
            return;
        if (line == changedLine) {
            emit changed();
            continue;
        }
        if (!m_written)
            return broken(QStringLiteral("wrote a line that answers no request"));
        // The reread's answer leaves the queue alone: the front request is still in flight, and
        // its deadline keeps running.
        if (std::exchange(m_rereadAnswerDue, false)) {
            if (line != rereadAnswer)
                return broken(QStringLiteral("did not read the players again"));
            continue;
        }
        // Taken out of the queue, with m_written cleared, before its callback runs: a request()
        // made in there can be written at once, and a failAll() in there does not fail this one as
        // well.
        Pending answered = std::move(m_queue.front());
        m_queue.pop_front();
        m_written = false;
        m_deadline->stop();
        if (!answered.answered(line)) {
            // The popped request is no longer in the queue, so failAll() inside broken() misses it
            // and it is failed here by hand.
            broken(QStringLiteral("wrote a line that is no answer"));
            return answered.failed(Delivery::sent);
        }
        writeNext();
    }
}

void ResidentAdapter::broken(const QString &why)
{
    if (!m_process)
        return;
    const bool steady = m_sinceStart.isValid() && m_sinceStart.elapsed() >= std::chrono::milliseconds(steadyLife).count();
    // A steady life starts the count anew: after 4 quick failures, a helper that ran 70 s and then
    // failed makes it 1, while another quick failure makes it 5 and gives up.
    m_failures = steady ? 1 : m_failures + 1;
    stopHelper();
    if (m_failures >= giveUpAfter) {
        m_givenUp = true;
        qWarning("The resident media adapter %s, and has failed %d times in a row: the adapter now runs once per "
                 "request.", qUtf8Printable(why), m_failures);
        failAll();
        emit gaveUp();
        return;
    }
    qWarning("The resident media adapter %s; it is started again.", qUtf8Printable(why));
    // The helper is already gone, so a callback that makes a new request cannot reach the broken
    // one. If it started a new helper, scheduleStart() finds m_process set and does nothing.
    failAll();
    if (m_watched)
        scheduleStart();
}

void ResidentAdapter::stopHelper()
{
    m_deadline->stop();
    m_written = false;
    m_rereadDue = false;
    m_rereadAnswerDue = false;
    // Half a line left by the old helper must not be joined to the first output of the next.
    m_framer = LineFramer();
    QProcess *process = std::exchange(m_process, nullptr);
    if (!process)
        return;
    // Cut off before the kill, or its finished() would come back to broken() and count a
    // deliberate stop as a failure.
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished();
    }
    // Perhaps inside one of its own signals.
    process->deleteLater();
}

void ResidentAdapter::failAll()
{
    // Swapped out first: a callback may call request(), which would otherwise add to the deque
    // being walked.
    std::deque<Pending> failing = std::exchange(m_queue, {});
    for (Pending &pending : failing)
        pending.failed(pending.delivery);
}

void ResidentAdapter::scheduleStart()
{
    if (m_givenUp || m_process)
        return;
    // Waits out the rest of the spacing: started 300 ms ago, 700 ms remain; started 5 s ago or
    // never, the timer is due at once.
    const qint64 waited = m_sinceStart.isValid() ? m_sinceStart.elapsed() : startSpacing.count();
    m_restart->start(std::chrono::milliseconds(std::max<qint64>(0, startSpacing.count() - waited)));
}

} // namespace quenlark
