#include "receiver/DescriptorBudget.h"

#include <dirent.h>
#include <sys/resource.h>

namespace quenlark {

namespace {

// -1 when the count itself finds no descriptor free.
qsizetype openDescriptors()
{
    DIR *fds = ::opendir("/proc/self/fd");
    if (!fds)
        return -1;
    qsizetype count = 0;
    while (const dirent *entry = ::readdir(fds))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(fds);
    // The directory's own descriptor was listed too.
    return count - 1;
}

} // namespace

bool DescriptorBudget::allows(qsizetype connections)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;
    // Close to the limit, what the rest holds matters to the last descriptor.
    const bool close = rlim_t(m_others + connections + 2 * m_reserve) > limit.rlim_cur;
    if (close || !m_sinceCount.isValid() || m_sinceCount.elapsed() >= recountInterval.count()) {
        const qsizetype open = openDescriptors();
        if (open < 0)
            return false;
        m_others = std::max<qsizetype>(0, open - connections);
        m_sinceCount.start();
    }
    return rlim_t(m_others + connections + m_reserve) <= limit.rlim_cur;
}

} // namespace quenlark
