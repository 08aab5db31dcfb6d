/*
 * Parses text strictly as a URL and hands only valid, absolute ones to the desktop.
 */
#include "Quenlark/ui/PrivacyLinks.h"

#include <QDesktopServices>
#include <QUrl>

namespace quenlark {

bool PrivacyLinks::open(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return false;
    QDesktopServices::openUrl(url);
    return true;
}

} // namespace quenlark
