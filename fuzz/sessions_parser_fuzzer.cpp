// Reads the input as a media server's sessions document. What reads must be
// written again as a document of the same sessions and read back the same;
// choosing the session to report must hold up on whatever reads.

#include "receiver/PlexSessionLookup.h"
#include "receiver/SessionsParser.h"

#include <QXmlStreamWriter>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace quenlark;

namespace {

// Aborts instead of using assert, so the checks still hold in builds that define NDEBUG, and the
// fuzzer sees a broken rule as a crash.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

void writeAttributes(QXmlStreamWriter &writer, const QMap<QString, QString> &attributes)
{
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        writer.writeAttribute(it.key(), it.value());
}

QByteArray document(const QList<SessionsParser::Session> &sessions)
{
    QByteArray text;
    QXmlStreamWriter writer(&text);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("MediaContainer"));
    for (const SessionsParser::Session &session : sessions) {
        writer.writeStartElement(QStringLiteral("Video"));
        writeAttributes(writer, session.item);
        // An empty player map is written as no Player element at all. The parser must therefore
        // give an equal, empty map for a session without a Player, or the final comparison fails.
        if (!session.player.isEmpty()) {
            writer.writeStartElement(QStringLiteral("Player"));
            writeAttributes(writer, session.player);
            writer.writeEndElement();
        }
        writer.writeEndElement();
    }
    writer.writeEndDocument();
    check(!writer.hasError());
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *input, std::size_t size)
{
    // Wraps the fuzzer's buffer without copying it, so data must not be used after this call
    // returns. The bytes have no terminating zero to rely on.
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char *>(input), static_cast<qsizetype>(size));
    const auto sessions = SessionsParser::parse(data);
    const auto found = PlexSessionLookup::parse(data);
    // The rule runs one way: a document whose sessions cannot be read must yield no session to
    // report, while a readable one may still yield none.
    if (!sessions) {
        check(!found);
        return 0;
    }
    if (found) {
        check(found->info.bundleIdentifier == PlexSessionLookup::bundleIdentifier);
        check(!found->info.elapsedTime || std::isfinite(*found->info.elapsedTime));
        check(!found->info.duration || std::isfinite(*found->info.duration));
    }

    const auto again = SessionsParser::parse(document(*sessions));
    // Must come before the comparison, which dereferences the result.
    check(again.has_value());
    check(*again == *sessions);
    return 0;
}
