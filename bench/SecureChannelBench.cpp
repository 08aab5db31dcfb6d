/*
 * Measures what a connection costs to set up and how long a small message takes there and back,
 * with both ends in one process over loopback. One helper makes the listener, another drives a
 * client and an accepted server channel through a nested event loop until both report success, and
 * the channel benchmarks time that work or build on its result. The OpenSSL benchmark goes round
 * those classes but takes the same key, identity and cipher name, so its figure can be set against
 * the channel handshake's.
 */
#include "EnsureApplication.h"
#include "Percentiles.h"
#include "protocol/NetworkListener.h"
#include "protocol/SecureChannel.h"
#include "protocol/TLSConfig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace quenlark;
using quenlark::bench::ensureApplication;
using quenlark::bench::percentile;

namespace {

const PairingKey &benchKey()
{
    // Made on the first call and then shared. The array has exactly PairingKey::byteCount bytes,
    // and the result is dereferenced unchecked.
    static const PairingKey key = *PairingKey::fromData(QByteArray(PairingKey::byteCount, '\x42'));
    return key;
}

// Both ends of one loopback channel, started.
struct Pair {
    std::unique_ptr<SecureChannel> client;
    std::unique_ptr<SecureChannel> server;
};

// Returns only when both ends have reported success; a failure at either end stops the whole
// process, so callers never see half a pair.
Pair handshake(NetworkListener &listener)
{
    Pair pair;
    QEventLoop loop;
    int ready = 0;
    const auto done = [&](Result<void> result) {
        if (!result)
            qFatal("handshake failed: %s", qPrintable(result.error().description()));
        // The ends may finish in either order, so the loop is left on the second report, whichever
        // end it comes from.
        if (++ready == 2)
            loop.quit();
    };
    // Connected before the client exists, so the accept cannot be missed.
    const auto connection = QObject::connect(&listener, &NetworkListener::accepted, &loop,
                                             [&](NetworkConnection *accepted) {
                                                 pair.server = std::make_unique<SecureChannel>(accepted);
                                                 pair.server->start(done);
                                             });
    pair.client = std::make_unique<SecureChannel>(new NetworkConnection(
        QStringLiteral("127.0.0.1"), listener.port(), TLSConfig::parameters(benchKey())));
    pair.client->start(done);
    // A quit() before exec() has no effect, so this counts on the last of the two reports coming
    // from the event loop.
    loop.exec();
    // The listener outlives this call and serves the next handshake, while the slot holds
    // references to this call's locals.
    QObject::disconnect(connection);
    return pair;
}

std::unique_ptr<NetworkListener> loopbackListener()
{
    // Must come before the listener, whose sockets need the application object.
    ensureApplication();
    auto listener = std::make_unique<NetworkListener>(TLSConfig::parameters(benchKey()), QHostAddress::LocalHost);
    if (!listener->start())
        qFatal("cannot listen");
    return listener;
}

void BM_Handshake(benchmark::State &state)
{
    // Made outside the loop, so the listener's own setup is not in the figure; the client's TLS
    // parameters are built anew in each handshake and are.
    const auto listener = loopbackListener();
    for (auto _ : state) {
        Pair pair = handshake(*listener);
        benchmark::DoNotOptimize(pair.client.get());
        // Teardown is kept out of the timing. Objects waiting on deleteLater are deleted here too,
        // or that work could fall into the next handshake's event loop.
        state.PauseTiming();
        pair = {};
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Handshake)->Unit(benchmark::kMicrosecond);

// The yardstick for the above: the same handshake (TLS 1.2, the one PSK
// cipher, TCP over loopback, both ends on this thread) on OpenSSL alone,
// each end's SSL_CTX made once and shared by every connection.
unsigned int serverKey(SSL *, const char *identity, unsigned char *key, unsigned int room)
{
    const QByteArray secret = benchKey().data();
    // Returning 0 tells OpenSSL there is no key, which fails the handshake; the size is checked
    // before anything is copied.
    if (TLSConfig::pskIdentity != identity || room < unsigned(secret.size()))
        return 0;
    std::memcpy(key, secret.constData(), size_t(secret.size()));
    return unsigned(secret.size());
}

unsigned int clientKey(SSL *, const char *, char *identity, unsigned int identityRoom, unsigned char *key,
                       unsigned int room)
{
    const QByteArray secret = benchKey().data();
    const QByteArray &name = TLSConfig::pskIdentity;
    // The identity needs room for its terminating null as well, hence <= here and < for the key: a
    // name of 8 bytes needs a room of at least 9.
    if (identityRoom <= unsigned(name.size()) || room < unsigned(secret.size()))
        return 0;
    std::memcpy(identity, name.constData(), size_t(name.size()) + 1);
    std::memcpy(key, secret.constData(), size_t(secret.size()));
    return unsigned(secret.size());
}

SSL_CTX *sharedContext(bool server)
{
    SSL_CTX *context = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    // Pinned to 1.2 from both sides: the cipher list below does not govern TLS 1.3 suites, so a
    // 1.3 handshake would not be the same one.
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(context, TLSConfig::cipherName.toLatin1().constData());
    if (server)
        SSL_CTX_set_psk_server_callback(context, serverKey);
    else
        SSL_CTX_set_psk_client_callback(context, clientKey);
    return context;
}

void BM_HandshakeRawOpenSslSharedContext(benchmark::State &state)
{
    SSL_CTX *serverContext = sharedContext(true);
    SSL_CTX *clientContext = sharedContext(false);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left at 0, so the kernel picks one on bind; getsockname writes it back into the
    // address the clients connect to.
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("cannot listen");
    for (auto _ : state) {
        // Non-blocking, because one thread plays both ends and would otherwise wait in one for
        // bytes that only the other can send. The listener itself blocks, so accept4 waits for the
        // connection.
        const int clientFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(clientFd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        const int serverFd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        SSL *client = SSL_new(clientContext);
        SSL *server = SSL_new(serverContext);
        SSL_set_fd(client, clientFd);
        SSL_set_fd(server, serverFd);
        SSL_set_connect_state(client);
        SSL_set_accept_state(server);
        bool clientDone = false;
        bool serverDone = false;
        while (!clientDone || !serverDone) {
            // Each pass lets both ends go as far as they can. In a full TLS 1.2 handshake the
            // client sends its hello and the server answers, then the client sends its Finished
            // and the server ends with its own, then the client reads that and is done.
            for (auto [ssl, done] : {std::pair{client, &clientDone}, std::pair{server, &serverDone}}) {
                if (*done)
                    continue;
                const int result = SSL_do_handshake(ssl);
                const int error = SSL_get_error(ssl, result);
                if (result == 1)
                    *done = true;
                else if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                    qFatal("raw handshake failed");
            }
            // Sleeps until either end has something to read instead of spinning; after a second
            // without input it tries again anyway.
            if (!clientDone || !serverDone) {
                pollfd both[] = {{clientFd, POLLIN, 0}, {serverFd, POLLIN, 0}};
                ::poll(both, 2, 1000);
            }
        }
        state.PauseTiming();
        // SSL_set_fd leaves the descriptors with the caller, so they are closed separately.
        SSL_free(client);
        SSL_free(server);
        ::close(clientFd);
        ::close(serverFd);
        state.ResumeTiming();
    }
    ::close(listener);
    SSL_CTX_free(serverContext);
    SSL_CTX_free(clientContext);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandshakeRawOpenSslSharedContext)->Unit(benchmark::kMicrosecond);

// One small command to the receiver and one small answer back.
void BM_RoundTrip(benchmark::State &state)
{
    const auto listener = loopbackListener();
    Pair pair = handshake(*listener);
    const RemoteMessage command = RemoteMessage::command(RemoteCommand::skip(15));
    const RemoteMessage answer = RemoteMessage::error(QStringLiteral("Nothing is playing."));
    // The server end answers whatever message arrives, so each command brings back one answer and
    // each answer ends one turn of the loop below.
    QObject::connect(pair.server.get(), &SecureChannel::received, pair.server.get(),
                     [&](const RemoteMessage &) { pair.server->send(answer, [](Result<void>) {}); });

    std::vector<double> micros;
    QEventLoop loop;
    QObject::connect(pair.client.get(), &SecureChannel::received, &loop, &QEventLoop::quit);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        pair.client->send(command, [](Result<void>) {});
        // Runs both ends: the command goes out, the server's slot answers, and the client's
        // received signal quits.
        loop.exec();
        const double elapsed = double(timer.nsecsElapsed()) / 1000.0;
        micros.push_back(elapsed);
        // Manual time is in seconds: 250 microseconds are reported as 0.00025.
        state.SetIterationTime(elapsed / 1e6);
    }
    state.counters["median_us"] = percentile(micros, 0.5);
    // Nearest rank: of 1000 samples this takes index 989, the 990th smallest.
    state.counters["p99_us"] = percentile(micros, 0.99);
}
BENCHMARK(BM_RoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
