#pragma once

#include "protocol/Result.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace quenlark {

// Cuts a byte stream into newline-ended lines, refusing any line longer than
// maxLineLength so that a peer cannot make us buffer without bound.
class LineFramer {
public:
    enum class FrameError { lineTooLong };

    static constexpr std::int64_t defaultMaxLineLength = 1'048'576;

    explicit LineFramer(std::int64_t maxLineLength = defaultMaxLineLength);

    // The complete lines in `data` and earlier deliveries, without their
    // newlines; empty lines are skipped.
    Result<QList<QByteArray>, FrameError> append(const QByteArray &data);

    std::int64_t maxLineLength() const { return m_maxLineLength; }
    const QByteArray &buffer() const { return m_buffer; }

private:
    QByteArray m_buffer;
    std::int64_t m_maxLineLength;
};

} // namespace quenlark
