#include "protocol/LineFramer.h"

#include <cstring>
#include <utility>

namespace quenlark {

namespace {

const char *findNewline(const char *begin, const char *end)
{
    return static_cast<const char *>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
}

} // namespace

LineFramer::LineFramer(std::int64_t maxLineLength)
    : m_maxLineLength(maxLineLength)
{
}

Result<QList<QByteArray>, LineFramer::FrameError> LineFramer::append(const QByteArray &data)
{
    if (m_searched < m_buffer.size()) {
        // Left behind by a failed call and possibly holding whole lines:
        // frame it together with the new bytes.
        QByteArray pending = std::exchange(m_buffer, {});
        m_searched = 0;
        pending.append(data);
        return append(pending);
    }

    QList<QByteArray> lines;
    const char *cursor = data.constData();
    const char *const end = cursor + data.size();

    // The unfinished line of earlier deliveries was searched already: only
    // the new bytes are looked at, and it is completed without being copied.
    if (!m_buffer.isEmpty()) {
        const char *newline = findNewline(cursor, end);
        const qsizetype length = m_buffer.size() + ((newline ? newline : end) - cursor);
        if (length > m_maxLineLength) {
            m_buffer = newline ? QByteArray(newline + 1, end - newline - 1) : QByteArray();
            m_searched = 0;
            return FrameError::lineTooLong;
        }
        if (!newline) {
            m_buffer.append(cursor, end - cursor);
            m_searched = m_buffer.size();
            return lines;
        }
        QByteArray line = std::exchange(m_buffer, {});
        line.append(cursor, newline - cursor);
        lines.append(std::move(line));
        cursor = newline + 1;
    }

    while (const char *newline = findNewline(cursor, end)) {
        const qsizetype length = newline - cursor;
        if (length > m_maxLineLength) {
            m_buffer = QByteArray(newline + 1, end - newline - 1);
            m_searched = 0;
            return FrameError::lineTooLong;
        }
        if (length > 0)
            lines.emplaceBack(cursor, length);
        cursor = newline + 1;
    }

    if (end - cursor > m_maxLineLength) {
        m_buffer.clear();
        m_searched = 0;
        return FrameError::lineTooLong;
    }
    m_buffer = QByteArray(cursor, end - cursor);
    m_searched = m_buffer.size();
    return lines;
}

} // namespace quenlark
