#pragma once

#include "protocol/Error.h"

#include <QObject>
#include <QString>
#include <QStringList>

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
};

} // namespace quenlark
