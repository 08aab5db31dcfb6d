#include "receiver/ArtworkProcessor.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>

namespace quenlark {

namespace {

constexpr qsizetype idBytes = 8;

// The decoded size that fits `maxPixel`; scaling is decided on the stored
// image, whose longer side is the same before and after orientation.
QSize fitted(QSize size, int maxPixel)
{
    const int longer = std::max(size.width(), size.height());
    if (longer <= maxPixel)
        return size;
    const double scale = double(maxPixel) / longer;
    return QSize(std::max(1, qRound(size.width() * scale)), std::max(1, qRound(size.height() * scale)));
}

} // namespace

QString ArtworkProcessor::id(const QByteArray &bytes)
{
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.first(idBytes).toHex());
}

std::optional<QByteArray> ArtworkProcessor::thumbnail(const QByteArray &bytes, int maxPixel)
{
    if (maxPixel < 1)
        return std::nullopt;

    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid())
        reader.setScaledSize(fitted(stored, maxPixel));

    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Formats that cannot tell their size before decoding are scaled afterwards.
    if (std::max(image.width(), image.height()) > maxPixel)
        image = image.scaled(fitted(image.size(), maxPixel), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    QByteArray jpeg;
    QBuffer target(&jpeg);
    target.open(QIODevice::WriteOnly);
    QImageWriter writer(&target, "jpeg");
    writer.setQuality(jpegQuality);
    if (!writer.write(image))
        return std::nullopt;
    return jpeg;
}

} // namespace quenlark
