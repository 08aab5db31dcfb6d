#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace quenlark::fakes {

// A stand-in media adapter: a Perl script, run by /usr/bin/perl like the real
// launcher, that records its arguments and answers with canned output and
// exit status. Its "framework" is a folder that holds those files.
class FakeAdapter {
public:
    FakeAdapter()
    {
        writeFile(scriptPath(), R"(my $framework = $ARGV[0];
open(my $log, '>', "$framework/argv") or die;
print $log join("\0", $0, @ARGV);
close $log;
print STDERR "noise on standard error\n";
binmode STDOUT;
sleep 3600 if -e "$framework/hang";
if (open(my $in, '<:raw', "$framework/output")) { local $/; print <$in>; }
my $status = 0;
if (open(my $s, '<', "$framework/status")) { $status = <$s>; }
exit $status;
)");
        QDir(m_folder.path()).mkdir(QStringLiteral("MediaRemoteAdapter.framework"));
    }

    QString folder() const { return m_folder.path(); }
    QString scriptPath() const { return m_folder.filePath(QStringLiteral("mediaremote-adapter.pl")); }
    QString frameworkPath() const { return m_folder.filePath(QStringLiteral("MediaRemoteAdapter.framework")); }

    void answer(const QByteArray &output, int status = 0)
    {
        writeFile(frameworkPath() + QStringLiteral("/output"), output);
        writeFile(frameworkPath() + QStringLiteral("/status"), QByteArray::number(status));
    }

    // From now on every run waits for an hour before it answers, or again
    // answers at once.
    void hang(bool hanging = true)
    {
        const QString marker = frameworkPath() + QStringLiteral("/hang");
        if (hanging)
            writeFile(marker, {});
        else
            QFile::remove(marker);
    }

    // The arguments of the last run, the script's own path first.
    QStringList lastArguments() const
    {
        QFile file(frameworkPath() + QStringLiteral("/argv"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QChar(0));
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }

private:
    QTemporaryDir m_folder;
};

} // namespace quenlark::fakes
