#include "support/XvfbDisplay.h"

#include <QDeadlineTimer>

XvfbDisplay::XvfbDisplay(const QStringList &extraArguments)
{
    // -displayfd 1: Xvfb finds a free display and writes its number to stdout once
    // ready. -noreset: no reset, with its moment of refused connections, each time
    // the last client leaves.
    m_process.start(QStringLiteral("Xvfb"),
                    QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                                QStringLiteral("-nolisten"),
                                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("320x240x24")}
                        + extraArguments);
    if (!m_process.waitForStarted(10'000)) {
        m_log = m_process.errorString();
        return;
    }
    QByteArray output;
    const QDeadlineTimer deadline(20'000);
    while (!output.contains('\n') && m_process.state() == QProcess::Running && !deadline.hasExpired()) {
        m_process.waitForReadyRead(int(deadline.remainingTime()));
        output += m_process.readAllStandardOutput();
    }
    m_log = QString::fromLocal8Bit(m_process.readAllStandardError());
    bool ok = false;
    const int number = output.trimmed().toInt(&ok);
    if (ok)
        m_name = QStringLiteral(":%1").arg(number);
}

XvfbDisplay::~XvfbDisplay()
{
    m_process.terminate();
    if (!m_process.waitForFinished(10'000))
        m_process.kill();
    m_process.waitForFinished();
}
