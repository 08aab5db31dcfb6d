#pragma once

#include "protocol/Error.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

namespace quenlark {

// Runs one child process and collects its standard output.
class ProcessRunner {
public:
    ProcessRunner() = delete;

    // Standard output decoded as UTF-8 (invalid sequences replaced); standard
    // error is discarded. A non-zero exit status fails with
    // RemoteError::processFailed; a launch failure with Failure. The child is
    // owned by `context`: destroying it kills the child and drops `done`.
    static void run(const QString &executable, const QStringList &arguments, QObject *context,
                    Completion<QString> done);
    // As above, but a child that outlasts `timeout` is killed and fails with `late`.
    static void run(const QString &executable, const QStringList &arguments, QObject *context,
                    std::chrono::milliseconds timeout, Error late, Completion<QString> done);
};

} // namespace quenlark
