#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>

class QXmlStreamReader;

namespace quenlark {

// Reads a media server's sessions document: one session per element directly
// under the root, with the attributes of its "Player" child.
class SessionsParser {
public:
    struct Session {
        QMap<QString, QString> item;
        QMap<QString, QString> player; // empty until a "Player" element is seen
        friend bool operator==(const Session &, const Session &) = default;
    };

    // The sessions in document order; absent when the document is not well-formed.
    static std::optional<QList<Session>> parse(const QByteArray &document);

private:
    void elementStarted(const QXmlStreamReader &reader);
    void elementEnded();

    QList<Session> m_sessions;
    std::int64_t m_depth = 0;
};

} // namespace quenlark
