#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <sys/types.h>

namespace quenlark::test {

// Strangers in a child process: open TCP connections to a loopback port,
// `perSecond` a second, from 127.0.0.2 onwards over `sources` addresses (or
// all from `source`), write `greeting` on each (nothing by default) and keep
// the newest `kept` open until the flooder is destroyed. A process of its
// own, so that its descriptors do not count against the receiver's.
class Flooder {
public:
    struct Options {
        quint16 port = 0;
        int perSecond = 1000;
        int sources = 1;
        // 0: the addresses 127.0.0.2 onwards.
        quint32 source = 0;
        // 0: until destroyed.
        int count = 0;
        QByteArray greeting;
        int kept = 5000;
    };

    explicit Flooder(const Options &options);
    ~Flooder();
    Flooder(const Flooder &) = delete;
    Flooder &operator=(const Flooder &) = delete;

    bool started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

} // namespace quenlark::test
