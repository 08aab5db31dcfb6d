#include "Quenlark/ui/AppLabel.h"

#include "receiver/DesktopEntry.h"
#include "receiver/IconTheme.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>

namespace quenlark {

namespace {

constexpr int iconSize = 20;

QIcon iconNamed(const QString &icon)
{
    if (icon.isEmpty())
        return {};
    if (QFileInfo(icon).isAbsolute())
        return QFileInfo::exists(icon) ? QIcon(icon) : QIcon();
    if (const std::optional<QString> file = IconTheme(DesktopEntry::dataDirectories()).find(icon, iconSize))
        return QIcon(*file);
    return QIcon::fromTheme(icon);
}

} // namespace

std::optional<AppLabel::Installed> AppLabel::lookUp(const QString &id)
{
    const std::optional<DesktopEntry> entry = DesktopEntry::find(id);
    if (!entry)
        return std::nullopt;
    return Installed{entry->name.isEmpty() ? id : entry->name, iconNamed(entry->icon)};
}

AppLabel::AppLabel(const QString &id, QWidget *parent)
    : QWidget(parent), m_id(id), m_icon(new QLabel(this)), m_name(new QLabel(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_icon);
    row->addWidget(m_name, 1);
    m_icon->setFixedSize(iconSize, iconSize);

    const std::optional<Installed> installed = lookUp(id);
    m_name->setText(installed ? installed->name : id);
    if (installed && !installed->icon.isNull())
        m_icon->setPixmap(installed->icon.pixmap(iconSize, iconSize));
    else
        m_icon->hide();
}

QString AppLabel::shownName() const
{
    return m_name->text();
}

bool AppLabel::showsIcon() const
{
    return !m_icon->isHidden();
}

} // namespace quenlark
