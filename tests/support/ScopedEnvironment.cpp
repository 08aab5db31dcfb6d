/*
 * Changes one environment variable and restores its earlier state on destruction, with unset and
 * empty kept apart.
 */
#include "support/ScopedEnvironment.h"

#include <QtGlobal>

namespace quenlark::test {

// Only the pointer to `name` is kept, so the string must outlive the object, as a literal does.
ScopedEnvironment::ScopedEnvironment(const char *name, const std::optional<QString> &value)
    : m_name(name), m_saved(qgetenv(name)), m_wasSet(qEnvironmentVariableIsSet(name))
{
    if (value)
        qputenv(name, value->toLocal8Bit());
    else
        qunsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (m_wasSet)
        qputenv(m_name, m_saved);
    else
        qunsetenv(m_name);
}

} // namespace quenlark::test
