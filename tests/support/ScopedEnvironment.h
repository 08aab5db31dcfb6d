#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quenlark::test {

// Sets an environment variable of this process, or removes it, for the scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const std::optional<QString> &value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *m_name;
    QByteArray m_saved;
    bool m_wasSet;
};

} // namespace quenlark::test
