#pragma once

#include <QCoreApplication>

namespace quenlark::bench {

// Sockets and timers need an application object; benchmark_main makes none.
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "quenlark_bench";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

} // namespace quenlark::bench
