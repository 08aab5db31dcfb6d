// Reads the input as the media adapter's output, as the receiver gets it
// (UTF-8 repaired first). Whatever reads as an item must be written again by
// the bridge's own JSON writer and Base64 encoder and read back as the same
// item: the helper's writer and the receiver's reader agree on every value
// the reader can produce.

#include "receiver/AdapterNowPlayingBackend.h"

extern "C" {
#include "base64.h"
#include "json_writer.h"
}

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace quenlark;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

class Writer {
public:
    Writer() : m_out(open_memstream(&m_data, &m_length)) { check(m_out != nullptr); }
    ~Writer() { free(m_data); }

    void text(const char *key, const QString &value)
    {
        const QByteArray utf8 = value.toUtf8();
        this->key(key);
        json_write_string(m_out, utf8.constData(), static_cast<std::size_t>(utf8.size()));
    }
    void number(const char *key, double value)
    {
        this->key(key);
        json_write_number(m_out, value);
    }
    void boolean(const char *key, bool value)
    {
        this->key(key);
        std::fputs(value ? "true" : "false", m_out);
    }
    void base64(const char *key, const QByteArray &bytes)
    {
        this->key(key);
        std::fputc('"', m_out);
        base64_write(m_out, reinterpret_cast<const unsigned char *>(bytes.constData()),
                     static_cast<std::size_t>(bytes.size()));
        std::fputc('"', m_out);
    }

    QString finish()
    {
        std::fputs(m_first ? "{}\n" : "}\n", m_out);
        std::fclose(m_out);
        return QString::fromUtf8(m_data, static_cast<qsizetype>(m_length));
    }

private:
    void key(const char *name)
    {
        std::fputs(m_first ? "{" : ",", m_out);
        m_first = false;
        json_write_string(m_out, name, std::strlen(name));
        std::fputc(':', m_out);
    }

    char *m_data = nullptr;
    std::size_t m_length = 0;
    FILE *m_out;
    bool m_first = true;
};

// Text that UTF-8 can carry: a lone surrogate from a \u escape cannot be
// written by the bridge, which only ever writes valid UTF-8.
bool writable(const std::optional<QString> &text)
{
    return !text || QStringView(*text).isValidUtf16();
}

QString written(const NowPlayingInfo &info)
{
    Writer writer;
    writer.text("bundleIdentifier", info.bundleIdentifier);
    if (info.title)
        writer.text("title", *info.title);
    if (info.artist)
        writer.text("artist", *info.artist);
    writer.boolean("playing", info.playing);
    if (info.elapsedTime)
        writer.number("elapsedTime", *info.elapsedTime);
    if (info.duration)
        writer.number("duration", *info.duration);
    if (info.playbackRate)
        writer.number("playbackRate", *info.playbackRate);
    if (info.timestamp)
        writer.text("timestamp", info.timestamp->toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
    if (info.artworkData)
        writer.base64("artworkData", *info.artworkData);
    return writer.finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *input, std::size_t size)
{
    const QString output = QString::fromUtf8(reinterpret_cast<const char *>(input), static_cast<qsizetype>(size));
    const auto read = AdapterNowPlayingBackend::parse(output);
    if (!read.ok()) {
        check(!read.error().description().isEmpty());
        return 0;
    }
    if (!read.value())
        return 0;
    const NowPlayingInfo &info = *read.value();
    check(!info.artworkID);
    if (!writable(info.bundleIdentifier) || !writable(info.title) || !writable(info.artist))
        return 0;
    // A time point whose UTC year needs more than four digits cannot be written.
    if (info.timestamp) {
        const int year = info.timestamp->toUTC().date().year();
        if (year < 0 || year > 9999)
            return 0;
    }

    const auto again = AdapterNowPlayingBackend::parse(written(info));
    check(again.ok());
    check(again.value().has_value());
    check(*again.value() == info);
    return 0;
}
