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
    // newlines; empty lines are skipped. Only 0x0A ends a line; a carriage
    // return before it stays part of the line.
    //
    // Fails with lineTooLong when a line, finished or not, exceeds
    // maxLineLength. The lines already cut in that call are dropped and the
    // offending line is removed; what followed it stays in `buffer` and is
    // framed by the next call.
    Result<QList<QByteArray>, FrameError> append(const QByteArray &data);

    std::int64_t maxLineLength() const { return m_maxLineLength; }
    // The unfinished line; after a successful append it holds no newline and
    // at most maxLineLength bytes.
    const QByteArray &buffer() const { return m_buffer; }

private:
    QByteArray m_buffer;
    std::int64_t m_maxLineLength;
    // How many bytes at the front of m_buffer are known to hold no newline,
    // so that each byte is searched once however a line is delivered.
    qsizetype m_searched = 0;
};

} // namespace quenlark
