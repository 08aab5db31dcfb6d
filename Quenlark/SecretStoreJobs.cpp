/*
 * Runs secret store requests as QtKeychain jobs on the main thread and brings each answer back to
 * the caller's context. run() makes a relay object on the calling thread, connects it to the
 * context, moves it to the main thread and queues a call there that makes and starts the job. When
 * the job finishes, answerOf() translates its result, settled sees it first, and the relay's
 * signal then carries it to done.
 */
#include "Quenlark/SecretStoreJobs.h"

#include <QCoreApplication>
#include <QObject>

#include <qt6keychain/keychain.h>

namespace quenlark {

namespace {

// Carries one answer from the main thread to the caller's context. It is
// connected to that context while the caller still holds it, so Qt drops the
// answer if the context goes first.
class AnswerRelay : public QObject {
    Q_OBJECT
signals:
    // The answer's two optionals travel as a flag and a value each, plain types a queued
    // connection can copy between threads. The flag keeps an empty stored item apart from a
    // missing one.
    void answered(bool found, const QByteArray &data, bool failed, const QString &error);
};

QKeychain::Job *makeJob(const SecretStoreRequest &request)
{
    QKeychain::Job *job = nullptr;
    switch (request.kind) {
    case SecretStoreRequest::Kind::read:
        job = new QKeychain::ReadPasswordJob(request.service);
        break;
    case SecretStoreRequest::Kind::writeText: {
        auto *write = new QKeychain::WritePasswordJob(request.service);
        // The bytes are read as UTF-8 and invalid sequences would be replaced, so arbitrary bytes
        // belong in writeBinary.
        write->setTextData(QString::fromUtf8(request.data));
        job = write;
        break;
    }
    case SecretStoreRequest::Kind::writeBinary: {
        auto *write = new QKeychain::WritePasswordJob(request.service);
        write->setBinaryData(request.data);
        job = write;
        break;
    }
    case SecretStoreRequest::Kind::remove:
        job = new QKeychain::DeletePasswordJob(request.service);
        break;
    }
    job->setKey(request.account);
    // The job deletes itself after it has emitted finished, so its result has to be read inside
    // that handler.
    job->setAutoDelete(true);
    return job;
}

SecretStoreAnswer answerOf(const SecretStoreRequest &request, QKeychain::Job *job)
{
    SecretStoreAnswer answer;
    switch (job->error()) {
    case QKeychain::NoError:
        // The cast rests on makeJob() having made a ReadPasswordJob for this kind.
        if (request.kind == SecretStoreRequest::Kind::read)
            answer.data = static_cast<QKeychain::ReadPasswordJob *>(job)->binaryData();
        break;
    case QKeychain::EntryNotFound:
        // A missing item is an answer for reads and removals, a failure only
        // for writes.
        if (request.kind == SecretStoreRequest::Kind::writeText
            || request.kind == SecretStoreRequest::Kind::writeBinary)
            answer.error = job->errorString();
        break;
    default:
        answer.error = job->errorString();
        break;
    }
    if (answer.error && answer.error->isEmpty())
        answer.error = QCoreApplication::translate("quenlark::SecretStoreJobs", "The secret store did not say why.");
    return answer;
}

} // namespace

void SecretStoreJobs::run(SecretStoreRequest request, std::function<void(const SecretStoreAnswer &)> settled,
                          QObject *context, std::function<void(SecretStoreAnswer)> done)
{
    auto *relay = new AnswerRelay;
    if (context && done) {
        QObject::connect(relay, &AnswerRelay::answered, context,
                         [done = std::move(done)](bool found, const QByteArray &data, bool failed, const QString &error) {
                             SecretStoreAnswer answer;
                             if (found)
                                 answer.data = data;
                             if (failed)
                                 answer.error = error;
                             done(std::move(answer));
                         });
    }
    // An object can only be pushed away from the thread it lives in, so this happens here, on the
    // calling thread, before the call below is queued to the relay's new thread.
    relay->moveToThread(QCoreApplication::instance()->thread());

    // Queued even when the caller is on the main thread, so neither callback runs before run() has
    // returned.
    QMetaObject::invokeMethod(
        relay,
        [relay, request = std::move(request), settled = std::move(settled)] {
            QKeychain::Job *job = makeJob(request);
            QObject::connect(job, &QKeychain::Job::finished, relay, [relay, request, settled](QKeychain::Job *job) {
                const SecretStoreAnswer answer = answerOf(request, job);
                if (settled)
                    settled(answer);
                emit relay->answered(answer.data.has_value(), answer.data.value_or(QByteArray()),
                                     answer.error.has_value(), answer.error.value_or(QString()));
                // Deferred, because this handler runs with the relay as its own context.
                relay->deleteLater();
            });
            job->start();
        },
        Qt::QueuedConnection);
}

} // namespace quenlark

#include "SecretStoreJobs.moc"
