// Decodes the input as one line. Whatever decodes must encode again, and the
// encoded line must decode to the same message: the writer and the reader
// agree on every value the reader can produce.

#include "protocol/MessageCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace quenlark;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *input, std::size_t size)
{
    const QByteArray line = QByteArray::fromRawData(reinterpret_cast<const char *>(input), static_cast<qsizetype>(size));
    const auto decoded = MessageCodec::decode(line);
    if (!decoded.ok()) {
        check(!decoded.error().description().isEmpty());
        return 0;
    }
    // The reader never fills artworkData, so whole-value equality is the
    // round trip modulo that field.
    if (const auto *state = decoded.value().as<RemoteState>(); state && state->nowPlaying)
        check(!state->nowPlaying->artworkData);

    const auto encoded = MessageCodec::encode(decoded.value());
    check(encoded.ok());
    check(encoded.value().endsWith('\n') && encoded.value().count('\n') == 1);
    const auto again = MessageCodec::decode(encoded.value());
    check(again.ok());
    check(again.value() == decoded.value());
    check(MessageCodec::encode(again.value()).value() == encoded.value());
    return 0;
}
