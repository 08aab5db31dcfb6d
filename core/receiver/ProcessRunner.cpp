#include "receiver/ProcessRunner.h"

#include <QProcess>
#include <QTimer>

#include <memory>
#include <optional>

namespace quenlark {

namespace {

// A child that dies with its owner: killed and reaped before QProcess's own
// destructor runs, so that no signal reaches a completion and Qt does not warn.
class OwnedProcess : public QProcess {
public:
    using QProcess::QProcess;
    ~OwnedProcess() override
    {
        disconnect();
        if (state() != NotRunning) {
            kill();
            waitForFinished();
        }
    }
};

// When a child that runs too long is killed, and what it then fails with.
struct Deadline {
    std::chrono::milliseconds after;
    Error late;
};

void launch(const QString &executable, const QStringList &arguments, QObject *context,
            std::optional<Deadline> deadline, Completion<QString> done)
{
    auto *process = new OwnedProcess(context);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    process->setStandardErrorFile(QProcess::nullDevice());

    auto callback = std::make_shared<Completion<QString>>(std::move(done));
    auto finish = [process, callback](Result<QString> result) {
        process->disconnect();
        process->deleteLater();
        if (auto call = std::exchange(*callback, nullptr))
            call(std::move(result));
    };

    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(Error(Failure{process->errorString()}));
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, executable, finish](int exitCode, QProcess::ExitStatus) {
                         // A child killed by a signal reports the signal number, never 0.
                         if (exitCode != 0) {
                             finish(Error(RemoteError::processFailed(executable, exitCode)));
                             return;
                         }
                         finish(QString::fromUtf8(process->readAllStandardOutput()));
                     });
    // The timer goes with the child, so it cannot fire once the run is over.
    if (deadline)
        QTimer::singleShot(deadline->after, process, [finish, late = std::move(deadline->late)] { finish(late); });
    process->start(executable, arguments, QIODevice::ReadOnly);
}

} // namespace

void ProcessRunner::run(const QString &executable, const QStringList &arguments, QObject *context,
                        Completion<QString> done)
{
    launch(executable, arguments, context, std::nullopt, std::move(done));
}

void ProcessRunner::run(const QString &executable, const QStringList &arguments, QObject *context,
                        std::chrono::milliseconds timeout, Error late, Completion<QString> done)
{
    launch(executable, arguments, context, Deadline{timeout, std::move(late)}, std::move(done));
}

} // namespace quenlark
