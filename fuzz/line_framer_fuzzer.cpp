// Feeds the framer deliveries cut from the input and checks every call
// against a plain reference splitter.
//
// Input: one byte choosing the limit (high bit set: the real 1 MiB limit,
// else 0..127 so that long lines are common), then deliveries, each a
// two-byte little-endian length followed by up to that many bytes.

#include "protocol/LineFramer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace quenlark;

namespace {

// The framing rules written the obvious way, without any care for speed.
struct ReferenceSplitter {
    std::string buffer;
    std::size_t limit;

    std::optional<std::vector<std::string>> append(const std::string &data)
    {
        buffer += data;
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t newline; (newline = buffer.find('\n', start)) != std::string::npos; start = newline + 1) {
            std::string line = buffer.substr(start, newline - start);
            if (line.size() > limit) {
                buffer.erase(0, newline + 1);
                return std::nullopt;
            }
            if (!line.empty())
                lines.push_back(std::move(line));
        }
        buffer.erase(0, start);
        if (buffer.size() > limit) {
            buffer.clear();
            return std::nullopt;
        }
        return lines;
    }
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *input, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::int64_t limit = (input[0] & 0x80) ? LineFramer::defaultMaxLineLength : input[0];
    LineFramer framer(limit);
    ReferenceSplitter reference{{}, static_cast<std::size_t>(limit)};

    std::size_t at = 1;
    while (at < size) {
        std::size_t length = input[at++];
        if (at < size)
            length |= std::size_t(input[at++]) << 8;
        length = std::min(length, size - at);
        const QByteArray delivery(reinterpret_cast<const char *>(input + at), static_cast<qsizetype>(length));
        at += length;

        const auto result = framer.append(delivery);
        const auto expected = reference.append(delivery.toStdString());
        check(result.ok() == expected.has_value());
        check(framer.buffer().toStdString() == reference.buffer);
        if (!result.ok())
            continue;

        check(framer.buffer().size() <= limit);
        check(!framer.buffer().contains('\n'));
        const QList<QByteArray> &lines = result.value();
        check(static_cast<std::size_t>(lines.size()) == expected->size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            check(!lines[i].isEmpty() && lines[i].size() <= limit && !lines[i].contains('\n'));
            check(lines[i].toStdString() == (*expected)[static_cast<std::size_t>(i)]);
        }
    }
    return 0;
}
