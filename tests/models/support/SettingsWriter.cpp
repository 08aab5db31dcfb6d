// Writes `count` integer settings named <prefix>0 … <prefix>N-1 into the
// settings file at `path`, one write each, as another process of the user
// would. Exits 1 on the first failed write.
#include "Quenlark/UserDefaults.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PATH PREFIX COUNT\n", argv[0]);
        return 2;
    }
    quenlark::UserDefaults defaults(QString::fromLocal8Bit(argv[1]));
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    const int count = QString::fromLocal8Bit(argv[3]).toInt();
    for (int i = 0; i < count; ++i) {
        const auto written = defaults.setInteger(prefix + QString::number(i), i);
        if (!written.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(written.error().description()));
            return 1;
        }
    }
    return 0;
}
