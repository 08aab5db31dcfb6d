// Writes quenlarkctl's bash completion from its template: "@COMMANDS@" and
// "@FIELDS@" become the verbs and field names quenlarkctl reads, so that the
// completion offers what the program knows and nothing else.
//     quenlarkctl-completion TEMPLATE OUTPUT

#include "Invocation.h"
#include "StateFormat.h"

#include <QFile>
#include <QSaveFile>

#include <cstdio>

using namespace quenlark;

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("usage: quenlarkctl-completion TEMPLATE OUTPUT\n", stderr);
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "quenlarkctl-completion: %s: %s\n", argv[1], qPrintable(in.errorString()));
        return 1;
    }
    QString script = QString::fromUtf8(in.readAll());
    script.replace(QStringLiteral("@COMMANDS@"), Invocation::verbs().join(u' '));
    script.replace(QStringLiteral("@FIELDS@"), StateFormat::knownNames().join(u' '));
    QSaveFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(script.toUtf8()) < 0 || !out.commit()) {
        std::fprintf(stderr, "quenlarkctl-completion: %s: %s\n", argv[2], qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
