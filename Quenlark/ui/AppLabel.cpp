/*
 * Shows an application as an icon beside its name, looked up by id when the label is made. The
 * static icon() resolves an entry's icon text for this widget and for lists that pass in one
 * shared theme.
 */
#include "Quenlark/ui/AppLabel.h"

#include "desktop/DesktopEntry.h"
#include "desktop/IconTheme.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>

namespace quenlark {

namespace {

constexpr int iconSize = 20;

} // namespace

QIcon AppLabel::icon(const QString &entryIcon, const IconTheme &theme)
{
    if (entryIcon.isEmpty())
        return {};
    // A path to a missing file gives a null icon, so callers can test isNull() for their fallback.
    if (QFileInfo(entryIcon).isAbsolute())
        return QFileInfo::exists(entryIcon) ? QIcon(entryIcon) : QIcon();
    if (const std::optional<QString> file = theme.find(entryIcon, iconSize))
        return QIcon(*file);
    return QIcon::fromTheme(entryIcon);
}

AppLabel::AppLabel(const QString &id, QWidget *parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_name(new QLabel(this))
{
    m_icon->setObjectName(QStringLiteral("appIcon"));
    m_name->setObjectName(QStringLiteral("appName"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_icon);
    row->addWidget(m_name, 1);
    m_icon->setFixedSize(iconSize, iconSize);

    const std::optional<DesktopEntry> entry = DesktopEntry::find(id);
    m_name->setText(entry && !entry->name.isEmpty() ? entry->name : id);
    const QIcon shown = entry ? icon(entry->icon, IconTheme(DesktopEntry::dataDirectories())) : QIcon();
    // The layout gives a hidden label no room, so without an icon the name starts at the left
    // edge.
    if (!shown.isNull())
        m_icon->setPixmap(shown.pixmap(iconSize, iconSize));
    else
        m_icon->hide();
}

} // namespace quenlark
