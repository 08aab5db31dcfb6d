/*
 * Finds an icon for each symbol name and can paint it in a single colour. A lookup goes through
 * the table of theme names first, then to an SVG in the resources folder, and ends in a null icon
 * if both fail. pixmap() builds on icon() and uses only the shape of what it returns, so theme
 * icons and bundled drawings come out alike.
 */
#include "Quenlark/ui/Symbols.h"

#include "desktop/ResourcePaths.h"

#include <QFileInfo>
#include <QPainter>

#include <array>
#include <utility>

namespace quenlark {

namespace {

// Freedesktop icon names, best first; symbolic ones only, so that tinting
// keeps their shape. Empty where no standard icon means the same.
const std::array<std::pair<const char *, QStringList>, 32> &themeNames()
{
    // Built once, on the first call. The array size must follow the rows: one too many does not
    // compile, while one too few leaves an entry with a null name, which names() would list as an
    // empty string.
    static const std::array<std::pair<const char *, QStringList>, 32> table{{
        {"appletvremote.gen4.fill", {}},
        {"arrow.down.circle", {"software-update-available-symbolic"}},
        {"gearshape", {"emblem-system-symbolic", "preferences-system-symbolic"}},
        {"power", {"system-shutdown-symbolic", "application-exit-symbolic"}},
        {"macmini", {"computer-symbolic"}},
        {"macstudio", {"computer-symbolic"}},
        {"macpro.gen3", {"computer-symbolic"}},
        {"laptopcomputer", {"computer-laptop-symbolic", "computer-symbolic"}},
        {"imac", {"video-display-symbolic", "computer-symbolic"}},
        {"desktopcomputer", {"computer-symbolic"}},
        {"wifi.exclamationmark", {"network-wireless-offline-symbolic", "network-wireless-disconnected-symbolic"}},
        {"exclamationmark.triangle", {"dialog-warning-symbolic"}},
        {"exclamationmark.triangle.fill", {"dialog-warning-symbolic"}},
        {"key", {"dialog-password-symbolic"}},
        {"lock.shield", {"security-high-symbolic", "changes-prevent-symbolic"}},
        {"checkmark.circle", {"emblem-ok-symbolic", "object-select-symbolic"}},
        {"checkmark.circle.fill", {"emblem-ok-symbolic", "object-select-symbolic"}},
        {"music.note", {"audio-x-generic-symbolic"}},
        {"app.dashed", {"application-x-executable-symbolic"}},
        {"pause.fill", {"media-playback-pause-symbolic"}},
        {"play.fill", {"media-playback-start-symbolic"}},
        // The skip labels write their number inside the arrow; only our drawing leaves room.
        {"gobackward", {}},
        {"goforward", {}},
        {"backward.fill", {"media-skip-backward-symbolic"}},
        {"forward.fill", {"media-skip-forward-symbolic"}},
        {"stop.fill", {"media-playback-stop-symbolic"}},
        {"speaker.slash.fill", {"audio-volume-muted-symbolic"}},
        {"speaker.wave.1.fill", {"audio-volume-low-symbolic"}},
        {"speaker.wave.3.fill", {"audio-volume-high-symbolic"}},
        {"switch.2", {"preferences-other-symbolic"}},
        {"keyboard", {"input-keyboard-symbolic"}},
        {"chevron.left.forwardslash.chevron.right", {"text-x-script-symbolic"}},
    }};
    return table;
}

QIcon bundled(const QString &name)
{
    const std::optional<QString> folder = ResourcePaths::resourcesFolder();
    if (!folder)
        return {};
    const QString path = *folder + QStringLiteral("/symbols/") + name + QStringLiteral(".svg");
    // QIcon loads a file only on demand, so an icon made from a missing path would not be null,
    // and callers that test isNull() would take it for a real one.
    if (!QFileInfo::exists(path))
        return {};
    return QIcon(path);
}

} // namespace

QIcon Symbols::icon(const QString &name)
{
    // "imac" tries video-display-symbolic, then computer-symbolic, then imac.svg. A name with an
    // empty list, or one not in the table, goes straight to the bundled file.
    for (const auto &[symbol, candidates] : themeNames()) {
        if (name != QLatin1String(symbol))
            continue;
        for (const QString &candidate : candidates) {
            if (QIcon::hasThemeIcon(candidate))
                return QIcon::fromTheme(candidate);
        }
    }
    return bundled(name);
}

QPixmap Symbols::pixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
    const QIcon source = icon(name);
    if (source.isNull())
        return {};
    // Works in device pixels: size 22 at a ratio of 1.5 gives 33.
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap drawn = source.pixmap(QSize(pixels, pixels));
    // QIcon may return a pixmap smaller than asked for, so it is scaled up to fill the size. The
    // aspect ratio is kept, so the result can be narrower or lower than a square.
    drawn = drawn.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap tinted(drawn.size());
    // A new QPixmap starts with undefined content, which would show through around the symbol.
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.drawPixmap(0, 0, drawn);
    // SourceIn keeps the fill only where the symbol is already opaque, in proportion to its alpha,
    // so smooth edges survive and the original colours vanish.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), color);
    painter.end();
    // Set after painting, so that the fill above could use plain pixel coordinates. The 33 pixels
    // of the example then count as 22 logical ones.
    tinted.setDevicePixelRatio(devicePixelRatio);
    return tinted;
}

QStringList Symbols::names()
{
    QStringList all;
    for (const auto &entry : themeNames())
        all.append(QString::fromLatin1(entry.first));
    return all;
}

} // namespace quenlark
