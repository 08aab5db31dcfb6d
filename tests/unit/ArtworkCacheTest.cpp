/*
 * Exercises the cover cache with counting, failing and real conversions, checking what it keeps,
 * what it converts again and what happens when it goes away. An answer arrives through a callback
 * on a later turn of the event loop, so resolved spins the loop until the callback has run and
 * hands the result back as a plain value. The shared count of conversions then tells a cached
 * answer from a fresh one.
 */
#include "receiver/ArtworkCache.h"

#include "receiver/ArtworkProcessor.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <atomic>
#include <memory>

using namespace quenlark;
using namespace quenlark::test;

namespace {

// Converts anything but bytes starting "bad", counting its calls.
struct CountingThumbnailer {
    // The function copies this pointer, so the struct and the cache's thumbnailer share one count.
    // It is atomic because conversions run on the cache's own threads.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

    ArtworkCache::Thumbnailer function() const
    {
        return [calls = calls](const QByteArray &bytes) -> std::optional<QByteArray> {
            ++*calls;
            if (bytes.startsWith("bad"))
                return std::nullopt;
            return QByteArray("jpeg of ") + bytes;
        };
    }
};

using Answer = std::optional<std::optional<Artwork>>; // outer: whether done was called

// The answer lives on the heap and the callback shares it, so a callback that comes after the wait
// has given up still writes to live memory. Storing an absent artwork engages the outer optional,
// so a failed conversion counts as an answer. A timeout also returns nullopt, but only after
// recording a test failure.
std::optional<Artwork> resolved(ArtworkCache &cache, const QByteArray &bytes)
{
    auto answer = std::make_shared<Answer>();
    cache.resolve(bytes, [answer](std::optional<Artwork> artwork) { *answer = std::move(artwork); });
    waitUntil([&] { return answer->has_value(); });
    EXPECT_TRUE(answer->has_value()) << "no answer for " << bytes.constData();
    return answer->value_or(std::nullopt);
}

QList<QString> idsOf(const QList<QByteArray> &covers)
{
    QList<QString> ids;
    for (const QByteArray &cover : covers)
        ids.append(ArtworkProcessor::id(cover));
    return ids;
}

QByteArray cover(int n)
{
    return QByteArray("cover ") + QByteArray::number(n);
}

} // namespace

TEST(ArtworkCache, KeepsTheLastEightFirstInFirstOut)
{
    CountingThumbnailer thumbnailer;
    ArtworkCache cache(ArtworkCache::defaultCapacity, thumbnailer.function());
    for (int n = 1; n <= 9; ++n)
        EXPECT_EQ(resolved(cache, cover(n)), (Artwork{ArtworkProcessor::id(cover(n)), "jpeg of " + cover(n)}));
    // The ids come oldest first: the ninth insertion pushed out cover 1.
    EXPECT_EQ(cache.ids(), idsOf({cover(2), cover(3), cover(4), cover(5), cover(6), cover(7), cover(8), cover(9)}));
    EXPECT_EQ(*thumbnailer.calls, 9);

    // A hit neither converts again nor moves the entry to the back.
    EXPECT_TRUE(resolved(cache, cover(2)));
    EXPECT_EQ(*thumbnailer.calls, 9);

    // The evicted first cover is converted again and pushes out the oldest.
    EXPECT_TRUE(resolved(cache, cover(1)));
    EXPECT_EQ(*thumbnailer.calls, 10);
    // Cover 2 leaves although it was asked for most recently, because a hit does not renew its
    // place.
    EXPECT_EQ(cache.ids(), idsOf({cover(3), cover(4), cover(5), cover(6), cover(7), cover(8), cover(9), cover(1)}));
}

TEST(ArtworkCache, UndecodableBytesAreDecodedOnce)
{
    CountingThumbnailer thumbnailer;
    ArtworkCache cache(ArtworkCache::defaultCapacity, thumbnailer.function());
    EXPECT_EQ(resolved(cache, "bad bytes"), std::nullopt);
    EXPECT_EQ(resolved(cache, "bad bytes"), std::nullopt);
    EXPECT_EQ(*thumbnailer.calls, 1);
    // A failed conversion takes up a slot like a good one, which is how the second request finds
    // it.
    EXPECT_EQ(cache.ids(), idsOf({"bad bytes"}));
}

// All three requests are made before the event loop runs, so the second and third meet an
// unanswered conversion and must join it instead of starting their own.
TEST(ArtworkCache, RequestsDuringAConversionShareIt)
{
    CountingThumbnailer thumbnailer;
    ArtworkCache cache(ArtworkCache::defaultCapacity, thumbnailer.function());
    std::vector<std::optional<Artwork>> answers;
    for (int i = 0; i < 3; ++i)
        cache.resolve(cover(1), [&](std::optional<Artwork> artwork) { answers.push_back(std::move(artwork)); });
    EXPECT_TRUE(answers.empty()) << "a conversion answers on a later turn of the event loop";
    waitUntil([&] { return answers.size() == 3; });
    ASSERT_EQ(answers.size(), 3u);
    for (const auto &answer : answers)
        EXPECT_EQ(answer->jpeg, "jpeg of " + cover(1));
    EXPECT_EQ(*thumbnailer.calls, 1);
}

TEST(ArtworkCache, ConvertsOnItsOwnNamedThreads)
{
    auto thread = std::make_shared<QByteArray>();
    ArtworkCache cache(ArtworkCache::defaultCapacity, [thread](const QByteArray &bytes) -> std::optional<QByteArray> {
        // On Linux this path names the thread that opens it, so it has to be read inside the
        // conversion. The kernel keeps 15 characters of a thread name, and "quenlark.covers" is
        // exactly that long.
        QFile comm(QStringLiteral("/proc/thread-self/comm"));
        if (comm.open(QIODevice::ReadOnly))
            *thread = comm.readAll().trimmed();
        return bytes;
    });
    ASSERT_TRUE(resolved(cache, cover(1)));
    EXPECT_EQ(thread->toStdString(), "quenlark.covers");
}

TEST(ArtworkCache, ADestroyedCacheNeverAnswers)
{
    CountingThumbnailer thumbnailer;
    bool answered = false;
    {
        // The inner scope destroys the cache before the event loop gets a turn, so an answer still
        // on its way has to be dropped with it.
        ArtworkCache cache(ArtworkCache::defaultCapacity, thumbnailer.function());
        cache.resolve(cover(1), [&](std::optional<Artwork>) { answered = true; });
    }
    // The cache waited for its conversion as it went; what it posted goes now.
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

TEST(ArtworkCache, DefaultConversionIsA256PixelJpeg)
{
    QImage image(1000, 500, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);

    ArtworkCache cache;
    const auto artwork = resolved(cache, png);
    ASSERT_TRUE(artwork);
    // The id comes from the bytes handed in, not from the converted JPEG.
    EXPECT_EQ(artwork->id, ArtworkProcessor::id(png));
    // The longer side becomes 256 and the ratio is kept: 500 * 256 / 1000 = 128.
    EXPECT_EQ(QImage::fromData(artwork->jpeg, "jpeg").size(), QSize(256, 128));
}
