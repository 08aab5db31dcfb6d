#include "Quenlark/AppIdentifier.h"
#include "Quenlark/ui/BuildInfo.h"
#include "Quenlark/ui/LaunchPlatform.h"
#include "Quenlark/ui/QuenlarkApp.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

const char helpText[] =
    "Usage: quenlark [OPTION...]\n"
    "The Quenlark desktop application, in the tray: control what plays on another\n"
    "computer of the home network, or let other computers control this one.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help\n"
    "      --version  show the version\n"
    "\n"
    "It needs a graphical session. Without one, quenlark-receiver makes this\n"
    "computer a receiver and quenlarkctl controls one from the command line.\n";

} // namespace

int main(int argc, char **argv)
{
    // Answered before Qt starts, which needs a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(helpText, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quenlark %s\n", qPrintable(quenlark::BuildInfo::versionText()));
            return 0;
        }
    }
    const quenlark::LaunchPlatform::Choice platform =
        quenlark::LaunchPlatform::choose(quenlark::LaunchPlatform::current());
    if (!platform.notice.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(platform.notice));
    if (!platform.startable)
        return 1;
    if (platform.platform)
        qputenv("QT_QPA_PLATFORM", *platform.platform);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenlark"));
    QApplication::setDesktopFileName(quenlark::appIdentifier);
    // The tray icon is the application; closing a window leaves it running.
    QApplication::setQuitOnLastWindowClosed(false);
    quenlark::QuenlarkApp app;
    app.start();
    return QApplication::exec();
}
