#pragma once

#include <QString>

#include <cstddef>

namespace quenlark::test {

// Every sandbox of the tests starts the same way: a static start(…, QString *why)
// returns it running, or null with the reason in `why` (which may be null).
// A test that needs it stops there, failing with the reason:
//
//     QString why;
//     auto server = PulseAudioServer::start(&why);
//     ASSERT_TRUE(server) << why.toStdString();
//
// Only a machine that cannot host a test at all (no root for namespaces)
// makes it skip, and PrivateHostTest alone decides that.
inline std::nullptr_t startFailure(QString *why, const QString &reason)
{
    if (why)
        *why = reason;
    return nullptr;
}

} // namespace quenlark::test
