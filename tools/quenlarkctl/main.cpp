/*
 * Runs one quenlarkctl command: the arguments are parsed, help, version and usage errors are
 * answered at once, and everything else goes to a CtlSession whose finished status becomes the
 * exit status.
 */
#include "CtlSession.h"
#include "Invocation.h"
#include "KeyStoreChoice.h"

#include "Quenlark/UserDefaults.h"

#include <QCoreApplication>

#include <cstdio>

using namespace quenlark;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quenlarkctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUENLARK_VERSION));

    Result<Invocation, QString> invocation = Invocation::parse(app.arguments().mid(1));
    if (!invocation) {
        std::fprintf(stderr, "quenlarkctl: %s\n", invocation.error().toUtf8().constData());
        return CtlSession::usage;
    }
    if (invocation->verb == Invocation::Verb::help) {
        std::fputs(Invocation::helpText().toUtf8().constData(), stdout);
        return CtlSession::success;
    }
    if (invocation->verb == Invocation::Verb::version) {
        std::printf("quenlarkctl %s\n", QUENLARK_VERSION);
        return CtlSession::success;
    }

    // The session keeps a reference to defaults, so defaults must be declared first to outlive it.
    UserDefaults defaults;
    KeyStoreChoice keys = KeyStoreChoice::make();
    CtlSession session(std::move(invocation).value(), std::move(keys.store), defaults, {});
    // exit does nothing before the event loop runs, so a status sent from within start is queued
    // until exec.
    QObject::connect(&session, &CtlSession::finished, &app, [](int status) { QCoreApplication::exit(status); },
                     Qt::QueuedConnection);
    session.start();
    return app.exec();
}
