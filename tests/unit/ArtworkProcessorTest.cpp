/*
 * Tests the cover id, which is a shortened digest of the encoded bytes, and the thumbnail made
 * from those bytes. The pictures are generated here with a red left half and a blue right half,
 * then encoded in several formats, so that size and orientation can be read from the decoded
 * thumbnail. For the orientation cases an EXIF segment is put together by hand and spliced into a
 * JPEG. Colours are compared with a tolerance, since JPEG does not keep them exactly.
 */
#include "receiver/ArtworkProcessor.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

using namespace quenlark;

namespace {

// Left half red, right half blue, so that orientation can be read back.
QImage halves(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The painter is a temporary, so it ends painting at the close of this statement, before the
    // image is returned.
    QPainter(&image).fillRect(0, 0, width / 2, height, Qt::red);
    return image;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

// A JPEG with an EXIF APP1 segment holding only the orientation tag.
QByteArray jpegWithOrientation(const QImage &image, quint16 orientation)
{
    const QByteArray jpeg = encoded(image, "jpeg");
    // Eight bytes of TIFF header: "II" for little-endian, the number 42 (the asterisk), and 8 as
    // the offset of the directory that follows directly. The length is given because the text
    // contains zero bytes.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    // The values are little-endian as the header announces: orientation 6 is stored as 6, 0 and
    // filled up to the four bytes of the value field.
    const char ifd[] = {1, 0,                                 // one entry
                        0x12, 0x01, 3, 0, 1, 0, 0, 0,         // orientation, SHORT, count 1
                        char(orientation & 0xff), char(orientation >> 8), 0, 0,
                        0, 0, 0, 0};                          // no next IFD
    tiff.append(ifd, sizeof ifd);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The segment length counts its own two bytes but not the marker. Here the payload is 6 + 8 +
    // 18 = 32 bytes, so 34 is written. Unlike the TIFF part, JPEG stores it high byte first.
    const quint16 length = quint16(payload.size() + 2);
    QByteArray app1("\xff\xe1", 2);
    app1.append(char(length >> 8)).append(char(length & 0xff)).append(payload);
    // The first two bytes are the start-of-image marker, which must stay in front; the new segment
    // comes right after it.
    return jpeg.first(2) + app1 + jpeg.sliced(2);
}

QImage decoded(const QByteArray &bytes, QByteArray *format = nullptr)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // QImageReader does not apply an orientation tag by default, so a thumbnail passes only if its
    // pixels were really turned.
    QImageReader reader(&buffer);
    if (format)
        *format = reader.format();
    return reader.read();
}

// Each channel may be off by up to 39, which absorbs JPEG losses yet keeps red and blue, 255 apart
// in two channels, clearly distinct.
bool near(QColor actual, QColor expected)
{
    return std::abs(actual.red() - expected.red()) < 40 && std::abs(actual.green() - expected.green()) < 40
           && std::abs(actual.blue() - expected.blue()) < 40;
}

} // namespace

TEST(ArtworkProcessor, IdIsTheFirstEightDigestBytesInLowerCaseHex)
{
    struct Case {
        QByteArray bytes;
        QString id;
    };
    // These are the opening 16 hex digits of the well-known SHA-256 digests of "abc" and of empty
    // input, so empty bytes have a valid id too.
    const Case cases[] = {
        {QByteArray("abc"), QStringLiteral("ba7816bf8f01cfea")},
        {QByteArray(), QStringLiteral("e3b0c44298fc1c14")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ArtworkProcessor::id(c.bytes), c.id);
        EXPECT_EQ(ArtworkProcessor::id(c.bytes).size(), 16);
    }
}

TEST(ArtworkProcessor, SamePictureEncodedTwiceHasTwoIds)
{
    const QImage picture = halves(64, 64);
    const QByteArray png = encoded(picture, "png");
    const QByteArray jpeg = encoded(picture, "jpeg");
    // The id depends on the content of the bytes and not on the array holding them, while the same
    // picture in another encoding counts as a different cover.
    EXPECT_EQ(ArtworkProcessor::id(png), ArtworkProcessor::id(QByteArray(png)));
    EXPECT_NE(ArtworkProcessor::id(png), ArtworkProcessor::id(jpeg));
}

TEST(ArtworkProcessor, ThumbnailIsAJpegFittingTheLimit)
{
    struct Case {
        QSize source;
        const char *format;
        int maxPixel;
        QSize expected;
    };
    // The longer side is brought down to the limit and the other follows: for 3001x1000 that is
    // 1000 * 256 / 3001 = 85.3, hence 85. A picture whose longer side is exactly 256 keeps its
    // size.
    const Case cases[] = {
        {{1000, 500}, "png", 256, {256, 128}},
        {{500, 1000}, "jpeg", 256, {128, 256}},
        {{1000, 500}, "bmp", 256, {256, 128}},
        {{300, 300}, "webp", 256, {256, 256}},
        {{3001, 1000}, "jpeg", 256, {256, 85}},
        {{256, 100}, "png", 256, {256, 100}},
        {{100, 50}, "png", 256, {100, 50}}, // never enlarged
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.source.width() << "x" << c.source.height());
        const auto thumbnail = ArtworkProcessor::thumbnail(encoded(halves(c.source.width(), c.source.height()), c.format), c.maxPixel);
        ASSERT_TRUE(thumbnail);
        QByteArray format;
        const QImage image = decoded(*thumbnail, &format);
        EXPECT_EQ(format, "jpeg");
        EXPECT_EQ(image.size(), c.expected);
        // The samples lie close to the outer edges, far from the seam in the middle, where scaling
        // and JPEG blend the two colours.
        EXPECT_TRUE(near(image.pixelColor(2, image.height() / 2), Qt::red));
        EXPECT_TRUE(near(image.pixelColor(image.width() - 3, image.height() / 2), Qt::blue));
    }
}

TEST(ArtworkProcessor, ThumbnailAppliesTheOrientation)
{
    // Where the original's red left half ends up after each EXIF orientation.
    enum class Red { left, right, top, bottom };
    struct Case {
        quint16 orientation;
        QSize expected;
        Red red;
    };
    // Orientation 6 asks for a quarter turn clockwise, which carries the left edge to the top and
    // swaps width and height. 8 is the opposite turn and 3 a half turn.
    const Case cases[] = {
        {1, {256, 128}, Red::left},
        {3, {256, 128}, Red::right},
        {6, {128, 256}, Red::top},
        {8, {128, 256}, Red::bottom},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orientation);
        const auto thumbnail = ArtworkProcessor::thumbnail(jpegWithOrientation(halves(800, 400), c.orientation), 256);
        ASSERT_TRUE(thumbnail);
        const QImage image = decoded(*thumbnail);
        // An assertion, because the sample points below are computed from the size and say little
        // when it is wrong.
        ASSERT_EQ(image.size(), c.expected);
        const int w = image.width(), h = image.height();
        const QPoint redAt = c.red == Red::left    ? QPoint(3, h / 2)
                             : c.red == Red::right ? QPoint(w - 4, h / 2)
                             : c.red == Red::top   ? QPoint(w / 2, 3)
                                                   : QPoint(w / 2, h - 4);
        // The point opposite redAt through the centre, and so in the other half in every case. In
        // a 256x128 image (3, 64) gives (252, 63).
        const QPoint blueAt(w - 1 - redAt.x(), h - 1 - redAt.y());
        EXPECT_TRUE(near(image.pixelColor(redAt), Qt::red));
        EXPECT_TRUE(near(image.pixelColor(blueAt), Qt::blue));
    }
}

TEST(ArtworkProcessor, BytesThatAreNoImageGiveNoThumbnail)
{
    const QByteArray png = encoded(halves(100, 100), "png");
    // The first 40 bytes still begin like a PNG but break off before the picture is complete, so
    // recognising the format must not be enough.
    const QByteArray inputs[] = {QByteArray(), QByteArray("not an image at all"), png.first(40)};
    for (const QByteArray &bytes : inputs)
        EXPECT_FALSE(ArtworkProcessor::thumbnail(bytes, 256)) << bytes.size();
    // Here the picture is fine and the limit is at fault: zero must give no thumbnail instead of
    // an empty one.
    EXPECT_FALSE(ArtworkProcessor::thumbnail(png, 0));
}
