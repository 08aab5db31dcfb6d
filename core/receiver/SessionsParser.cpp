/*
 * Turns an XML document into a list of sessions in one streaming pass. parse() feeds each start
 * and end tag to a parser object whose depth counter alone decides what an element means, so every
 * start must be matched by an end.
 */
#include "receiver/SessionsParser.h"

#include <QXmlStreamReader>

namespace quenlark {

namespace {

QMap<QString, QString> attributesOf(const QXmlStreamReader &reader)
{
    QMap<QString, QString> attributes;
    for (const QXmlStreamAttribute &attribute : reader.attributes())
        attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());
    return attributes;
}

} // namespace

std::optional<QList<SessionsParser::Session>> SessionsParser::parse(const QByteArray &document)
{
    SessionsParser parser;
    QXmlStreamReader reader(document);
    // Names stay as written, prefix included, and an undeclared prefix is no error.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            parser.elementStarted(reader);
            break;
        case QXmlStreamReader::EndElement:
            parser.elementEnded();
            break;
        default:
            break;
        }
    }
    // An error may come after some sessions were read; those are dropped too. An empty document
    // also ends here, as premature.
    if (reader.hasError())
        return std::nullopt;
    return std::move(parser.m_sessions);
}

// In <a><b><Player/></b></a>, `a` has depth 0 and is skipped, `b` has depth 1 and adds a session,
// and Player has depth 2 and fills it. A second Player in `b` would replace the first; deeper
// elements only move the counter.
void SessionsParser::elementStarted(const QXmlStreamReader &reader)
{
    const std::int64_t depth = m_depth++;
    if (depth == 1)
        m_sessions.append(Session{attributesOf(reader), {}});
    else if (depth == 2 && reader.qualifiedName() == QLatin1String("Player") && !m_sessions.isEmpty())
        m_sessions.last().player = attributesOf(reader);
}

void SessionsParser::elementEnded()
{
    --m_depth;
}

} // namespace quenlark
