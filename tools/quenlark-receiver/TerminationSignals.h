#pragma once

#include <QObject>

class QSocketNotifier;

namespace quenlark {

// SIGINT and SIGTERM as a Qt signal on the thread that made the object: the
// handler only writes the signal's number to a pipe, and the event loop reads
// it. One object per process.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    static void handle(int signalNumber);

    static int s_pipe[2];
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace quenlark
