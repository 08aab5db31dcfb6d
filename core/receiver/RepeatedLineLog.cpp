#include "receiver/RepeatedLineLog.h"

#include <QCoreApplication>

namespace quenlark {

RepeatedLineLog::RepeatedLineLog(Writer writer) : m_writer(std::move(writer)) {}

void RepeatedLineLog::write(const QString &line, Clock::time_point now)
{
    const std::lock_guard lock(m_mutex);
    const auto counted = m_counted.find(line);
    if (counted == m_counted.end()) {
        if (m_counted.size() < countedLines)
            m_counted.insert(line, Counted{now, 0});
        m_writer(line);
        return;
    }
    if (now - counted->since < interval) {
        ++counted->repeats;
        return;
    }
    // Still coming after a whole interval: its count, and this one opens the next.
    if (counted->repeats > 0) {
        writeCount(line, *counted);
        *counted = Counted{now, 1};
        return;
    }
    *counted = Counted{now, 0};
    m_writer(line);
}

void RepeatedLineLog::flush(Clock::time_point now)
{
    const std::lock_guard lock(m_mutex);
    for (auto counted = m_counted.begin(); counted != m_counted.end();) {
        if (now - counted->since < interval) {
            ++counted;
        } else if (counted->repeats > 0) {
            // Counting goes on, so a repeat right after this is not written as new.
            writeCount(counted.key(), *counted);
            *counted = Counted{now, 0};
            ++counted;
        } else {
            counted = m_counted.erase(counted);
        }
    }
}

void RepeatedLineLog::flushAll()
{
    const std::lock_guard lock(m_mutex);
    for (auto counted = m_counted.cbegin(); counted != m_counted.cend(); ++counted) {
        if (counted->repeats > 0)
            writeCount(counted.key(), *counted);
    }
    m_counted.clear();
}

void RepeatedLineLog::writeCount(const QString &line, const Counted &counted)
{
    // One pass: a chained arg() would fill a "%2" inside the line too.
    m_writer(counted.repeats == 1
                 ? QCoreApplication::translate("quenlark::RepeatedLineLog", "%1 (repeated once within a minute)").arg(line)
                 : QCoreApplication::translate("quenlark::RepeatedLineLog", "%1 (repeated %2 times within a minute)")
                       .arg(line, QString::number(counted.repeats)));
}

} // namespace quenlark
