/*
 * Runs real child processes through ProcessRunner and checks their output, failures, cancellation
 * and the thread of the completion. Most cases go through runShell, which starts /bin/sh and waits
 * for the completion with awaitResult. Each run is tied to a context object: its thread receives
 * the completion, and destroying it ends the child. The tests therefore keep the context alive
 * until the result is in, except the one that destroys it on purpose.
 */
#include "receiver/ProcessRunner.h"

#include "support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace quenlark;
using namespace quenlark::test;

namespace {

const QString shell = QStringLiteral("/bin/sh");

// With sh -c, the word after the script becomes $0. The extra "sh" fills that place, so the given
// arguments start at $1.
Result<QString> runShell(const QString &script, const QStringList &arguments = {})
{
    QObject context;
    auto result = awaitResult<QString>([&](Completion<QString> done) {
        ProcessRunner::run(shell, QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + arguments,
                           &context, std::move(done));
    });
    // The outer value is empty when no completion arrived. Turning that into a Failure lets
    // callers treat it like any failed run.
    if (!result)
        return Error(Failure{QStringLiteral("no completion")});
    return *result;
}

TEST(ProcessRunner, collectsStandardOutput)
{
    // Standard error stays out of the result. Output is decoded as UTF-8, where each invalid byte,
    // such as octal 377 or 300, becomes U+FFFD. The last case shows that arguments reach the child
    // unchanged: the empty one survives, and spaces, quotes and $HOME are not interpreted.
    const struct {
        const char *script;
        QStringList arguments;
        QString output;
    } cases[] = {
        {"printf 'hello\\nworld'", {}, QStringLiteral("hello\nworld")},
        {"true", {}, QString()},
        {"echo out; echo err >&2", {}, QStringLiteral("out\n")},
        {"printf 'a\\377b\\300'", {}, QStringLiteral("a\uFFFDb\uFFFD")},
        {"printf 'caf\\303\\251'", {}, QStringLiteral("caf\u00E9")},
        {"printf '%s|' \"$@\"", {QStringLiteral("a b"), QString(), QStringLiteral("'q' $HOME")},
         QStringLiteral("a b||'q' $HOME|")},
    };
    for (const auto &c : cases) {
        const auto result = runShell(QString::fromUtf8(c.script), c.arguments);
        ASSERT_TRUE(result.ok()) << c.script << ": " << result.error().description().toStdString();
        EXPECT_EQ(result.value(), c.output) << c.script;
    }
}

TEST(ProcessRunner, collectsLargeOutputWhole)
{
    // Three million bytes are far more than a pipe holds, so the child can finish only if its
    // output is read while it runs.
    const auto result = runShell(QStringLiteral("head -c 3000000 /dev/zero | tr '\\0' x"));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), QString(3'000'000, QLatin1Char('x')));
}

TEST(ProcessRunner, failsWithTheExitStatusOrSignal)
{
    // A child ended by a signal reports the signal's own number, not the shell's 128 + n. Output
    // written before a non-zero exit does not turn the run into a success.
    const struct {
        const char *script;
        int status;
    } cases[] = {
        {"exit 1", 1},
        {"echo partial; exit 3", 3},
        {"exit 255", 255},
        {"kill -KILL $$", SIGKILL},
        {"kill -TERM $$", SIGTERM},
    };
    for (const auto &c : cases) {
        const auto result = runShell(QString::fromUtf8(c.script));
        ASSERT_FALSE(result.ok()) << c.script;
        EXPECT_EQ(result.error(), Error(RemoteError::processFailed(shell, c.status))) << c.script;
    }
}

TEST(ProcessRunner, launchFailureIsAFailure)
{
    QTemporaryDir folder;
    QFile plain(folder.filePath(QStringLiteral("not-executable")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/sh\necho hi\n");
    plain.close();
    // Covers a path that does not exist and a script without execute permission, which fail at
    // different points of the launch.
    for (const QString &executable : {folder.filePath(QStringLiteral("missing")), plain.fileName()}) {
        QObject context;
        const auto result = awaitResult<QString>(
            [&](Completion<QString> done) { ProcessRunner::run(executable, {}, &context, std::move(done)); });
        ASSERT_TRUE(result.has_value()) << executable.toStdString();
        ASSERT_FALSE(result->ok());
        EXPECT_NE(result->error().as<Failure>(), nullptr) << executable.toStdString();
    }
}

TEST(ProcessRunner, destroyingTheContextKillsTheChildAndDropsTheCompletion)
{
    QTemporaryDir folder;
    const QString pidFile = folder.filePath(QStringLiteral("pid"));
    auto context = std::make_unique<QObject>();
    bool called = false;
    // The script writes its id to a side file and renames it, so pidFile never appears half
    // written. exec lets sleep take over the shell's process, so the recorded id is that of the
    // long-running child.
    ProcessRunner::run(shell, {QStringLiteral("-c"), QStringLiteral("echo $$ > \"$1.part\"; mv \"$1.part\" \"$1\"; exec sleep 60"),
                               QStringLiteral("sh"), pidFile},
                       context.get(), [&](Result<QString>) { called = true; });

    waitUntil([&] { return QFile::exists(pidFile); });
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t pid = file.readAll().trimmed().toInt();
    // toInt gives 0 for unreadable text, and kill with 0 would address the test's own process
    // group and succeed.
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, 0), 0);

    context.reset();
    // There is no wait before this check. The child must be both killed and reaped during the
    // context's destruction, because a zombie still answers signal 0.
    EXPECT_NE(::kill(pid, 0), 0) << "the child outlived its owner";
    // Runs whatever is still queued, so that a late completion would have its chance to set the
    // flag.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(called);
}

TEST(ProcessRunner, completesOnTheThreadOfTheContext)
{
    QThread worker;
    worker.start();
    QObject context;
    context.moveToThread(&worker);
    const auto result = awaitResult<QThread *>([&](Completion<QThread *> done) {
        // The context lives on the worker, so this call is queued there and run itself starts on
        // that thread.
        QMetaObject::invokeMethod(&context, [&context, done] {
            ProcessRunner::run(shell, {QStringLiteral("-c"), QStringLiteral("true")}, &context,
                               [done](Result<QString>) {
                                   // The thread is noted where the completion runs; only then does
                                   // the call move to the application's thread to finish the wait.
                                   QThread *thread = QThread::currentThread();
                                   QMetaObject::invokeMethod(qApp, [done, thread] { done(thread); });
                               });
        });
    });
    // The worker must have stopped before the locals go: destroying a running QThread aborts the
    // program. Doing this ahead of the assertion covers its early return as well.
    worker.quit();
    worker.wait();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->value(), &worker);
}

} // namespace
