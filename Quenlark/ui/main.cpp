#include "Quenlark/AppIdentifier.h"
#include "Quenlark/ui/QuenlarkApp.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenlark"));
    QApplication::setDesktopFileName(quenlark::appIdentifier);
    // The tray icon is the application; closing a window leaves it running.
    QApplication::setQuitOnLastWindowClosed(false);
    quenlark::QuenlarkApp app;
    app.start();
    return QApplication::exec();
}
