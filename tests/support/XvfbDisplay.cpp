/*
 * Runs an Xvfb child process for as long as its owning object lives. Starting launches the server,
 * reads the display number it prints and keeps it as the name; the variant for the calling process
 * then exports that name through the environment, which Qt reads when the application object is
 * created.
 */
#include "support/XvfbDisplay.h"

#include "support/StartFailure.h"
#include "support/Wait.h"

#include <cstdio>

namespace quenlark::test {

std::unique_ptr<XvfbDisplay> XvfbDisplay::startForThisProcess()
{
    QString why;
    std::unique_ptr<XvfbDisplay> display = start({}, &why);
    if (!display) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return nullptr;
    }
    qputenv("DISPLAY", display->name().toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    return display;
}

std::unique_ptr<XvfbDisplay> XvfbDisplay::start(const QStringList &extraArguments, QString *why)
{
    // The constructor is private, so make_unique cannot reach it. Owned from here on, the object
    // ends its child on the failure returns too.
    std::unique_ptr<XvfbDisplay> display(new XvfbDisplay);
    QProcess &process = display->m_process;
    // -displayfd 1: Xvfb finds a free display and writes its number to stdout once
    // ready. -noreset: no reset, with its moment of refused connections, each time
    // the last client leaves.
    process.start(QStringLiteral("Xvfb"),
                  QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                              QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("320x240x24")}
                      + extraArguments);
    if (!process.waitForStarted(10'000))
        return startFailure(why, QStringLiteral("Xvfb did not start: ") + process.errorString());
    QByteArray output;
    // The newline shows that the number is complete: "1" may be the start of "12". With no output,
    // the conversion below fails.
    waitForOutput(process, "\n", &output);
    bool ok = false;
    const int number = output.trimmed().toInt(&ok);
    if (!ok)
        return startFailure(why, QStringLiteral("Xvfb named no display: ")
                                     + QString::fromLocal8Bit(process.readAllStandardError()));
    display->m_name = QStringLiteral(":%1").arg(number);
    return display;
}

XvfbDisplay::~XvfbDisplay()
{
    // SIGTERM lets Xvfb remove its lock and socket files.
    m_process.terminate();
    if (!m_process.waitForFinished(10'000))
        m_process.kill();
    m_process.waitForFinished();
}

} // namespace quenlark::test
