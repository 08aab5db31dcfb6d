// Plays a stranger that has not got the key: whatever it sends the
// receiver's TLS session, in whatever pieces, the session must neither crash
// nor answer with more than a bounded amount, must not call a handshake
// done, and a failure comes with its words. After a failure the connection
// feeds it nothing more, and neither does this.
//
// Input: pieces, each a one-byte length (0 ends the input early) and that
// many bytes, fed one after another with the handshake moved on after each.

#include "protocol/TlsContext.h"
#include "protocol/TlsSession.h"

#include <QByteArray>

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

// A server flight for any hello is a few hundred bytes; alerts are seven.
constexpr qsizetype mostOutgoing = 64 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The key the fuzzer's bytes cannot know, as a receiver's is to a stranger.
    static TlsContext context(QByteArrayLiteral("quenlark"),
                              QByteArray::fromHex("5a0f6c3e9b21d47f88a3c5e2170b9d"));
    TlsSession session(context, TlsSide::server);
    std::size_t at = 0;
    while (at < size) {
        const std::size_t length = data[at++];
        if (length == 0)
            break;
        const std::size_t piece = length < size - at ? length : size - at;
        session.feed(QByteArray(reinterpret_cast<const char *>(data + at), qsizetype(piece)));
        at += piece;
        const TlsSession::Step step = session.handshake();
        check(step != TlsSession::Step::done);
        check(session.outgoing().size() <= mostOutgoing);
        if (step == TlsSession::Step::failed) {
            check(!session.failure().isEmpty());
            break;
        }
    }
    return 0;
}
