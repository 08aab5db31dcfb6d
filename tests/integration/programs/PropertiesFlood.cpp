// A chatty player: owns "org.mpris.MediaPlayer2.flood" on the bus named by
// its first argument and announces PropertiesChanged on the Player interface
// as often a second as its second argument says (1000 unless told), until it
// is stopped. Says "ready" on its standard output once it owns the name. A
// process of its own, so that what the flood costs the receiver can be told
// apart from what sending it costs.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: %s BUS-ADDRESS [SIGNALS-PER-SECOND]\n", argv[0]);
        return 2;
    }
    const double rate = arguments.size() > 2 ? arguments.at(2).toDouble() : 1000;
    QDBusConnection bus = QDBusConnection::connectToBus(arguments.at(1), QStringLiteral("flood"));
    if (!bus.isConnected() || !bus.registerService(QStringLiteral("org.mpris.MediaPlayer2.flood"))) {
        std::fprintf(stderr, "%s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    QDBusMessage announcement = QDBusMessage::createSignal(QStringLiteral("/org/mpris/MediaPlayer2"),
                                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("PropertiesChanged"));
    announcement << QStringLiteral("org.mpris.MediaPlayer2.Player")
                 << QVariantMap{{QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(1.0))}} << QStringList();
    // Sent in small batches, as many as the time since the start calls for.
    QElapsedTimer clock;
    clock.start();
    qint64 sent = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, &app, [&] {
        for (const auto due = qint64(double(clock.nsecsElapsed()) / 1e9 * rate); sent < due; ++sent)
            bus.send(announcement);
    });
    ticks.start(5);
    return app.exec();
}
