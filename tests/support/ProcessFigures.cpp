/*
 * Reads this process's resource use from /proc and the allocator, so that tests can compare
 * figures before and after.
 */
#include "support/ProcessFigures.h"

#include "support/Wait.h"

#include <QDir>
#include <QFile>

#include <malloc.h>

namespace quenlark::test {

int openDescriptors()
{
    // Links to sockets and pipes lead to no regular file; QDir::System includes them.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

qint64 residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // "VmRSS:    5120 kB" gives 5120.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

qint64 heapInUseKilobytes()
{
    const struct mallinfo2 heap = mallinfo2();
    // Adds the blocks mapped separately with mmap, which uordblks leaves out.
    return qint64((heap.uordblks + heap.hblkhd) / 1024);
}

int waitForDescriptors(int most, std::chrono::milliseconds limit)
{
    int open = openDescriptors();
    waitUntil([&] { return (open = openDescriptors()) <= most; }, limit);
    return open;
}

} // namespace quenlark::test
