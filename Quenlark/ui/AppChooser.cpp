/*
 * Scans the applications folders for desktop entries and offers them in a searchable modal dialog
 * that hands back the id of the picked one. choose() drives the whole path: installed() builds the
 * sorted entries, the constructor turns each into a list row, and chosen() reads the result after
 * the dialog closes. Each row carries its id under Qt::UserRole, which filter() and chosen() both
 * read. Searching hides rows instead of removing them, so a row's hidden flag decides whether it
 * can be the answer.
 */
#include "Quenlark/ui/AppChooser.h"

#include "Quenlark/ui/AppLabel.h"
#include "desktop/DesktopEntry.h"
#include "desktop/IconTheme.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace quenlark {

namespace {

// NoDisplay and Hidden entries are not applications a user picks.
bool hidden(const QByteArray &text)
{
    for (const QByteArray &line : text.split('\n')) {
        // Trimming also drops the "\r" of a file with CRLF line ends, which would otherwise spoil
        // the exact comparisons below.
        const QByteArray trimmed = line.trimmed();
        if (trimmed == "NoDisplay=true" || trimmed == "Hidden=true")
            return true;
    }
    return false;
}

} // namespace

QList<AppChooser::Entry> AppChooser::installed(const QStringList &dataDirectories)
{
    QList<Entry> entries;
    QSet<QString> seen;
    for (const QString &data : dataDirectories) {
        const QDir folder(data + QStringLiteral("/applications"));
        for (const QString &fileName : folder.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
            const QString id = fileName.chopped(int(qstrlen(".desktop")));
            if (seen.contains(id))
                continue;
            // Recorded before the file is read or judged, so an entry in an earlier directory
            // masks later ones of the same id even when it is hidden, unreadable or unnamed. A
            // user's "mpv.desktop" with NoDisplay=true thus removes the system's mpv from the
            // list.
            seen.insert(id);
            QFile file(folder.filePath(fileName));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // The cap keeps an oversized file from being loaded whole; what lies past 256 KiB is
            // neither parsed nor checked for the hiding keys.
            const QByteArray text = file.read(256 * 1024);
            const std::optional<DesktopEntry> entry = DesktopEntry::parse(text, fileName);
            if (!entry || entry->name.isEmpty() || hidden(text))
                continue;
            entries.append({id, entry->name, entry->icon});
        }
    }
    // "mpv" among the M's, whatever the locale's collation makes of case.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        // Names that differ beyond case are settled here: "mpv" sorts before "Nautilus". The
        // locale decides just between names such as "mpv" and "MPV", which this comparison calls
        // equal.
        const int byLetters = a.name.compare(b.name, Qt::CaseInsensitive);
        return byLetters != 0 ? byLetters < 0 : QString::localeAwareCompare(a.name, b.name) < 0;
    });
    return entries;
}

std::optional<QString> AppChooser::choose(QWidget *parent)
{
    AppChooser chooser(installed(DesktopEntry::dataDirectories()), parent);
    if (chooser.exec() != QDialog::Accepted)
        return std::nullopt;
    return chooser.chosen();
}

AppChooser::AppChooser(QList<Entry> entries, QWidget *parent)
    : QDialog(parent), m_search(new QLineEdit(this)), m_list(new QListWidget(this))
{
    setWindowTitle(tr("Choose an Application"));
    setModal(true);
    resize(380, 440);
    m_search->setPlaceholderText(tr("Search"));
    m_search->setClearButtonEnabled(true);
    m_list->setIconSize(QSize(20, 20));
    // One theme for all: reading its index is the slow part of finding an icon.
    const IconTheme theme(DesktopEntry::dataDirectories());
    // An entry without an icon keeps its place for one, so the names line up.
    QPixmap blank(m_list->iconSize());
    // A new pixmap's contents are uninitialised until filled.
    blank.fill(Qt::transparent);
    for (const Entry &entry : entries) {
        const QIcon icon = AppLabel::icon(entry.icon, theme);
        auto *item = new QListWidgetItem(icon.isNull() ? QIcon(blank) : icon, entry.name, m_list);
        item->setData(Qt::UserRole, entry.id);
        item->setToolTip(entry.id);
    }

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
    QPushButton *open = buttons->button(QDialogButtonBox::Open);
    // No row is current yet; the currentItemChanged handler below enables the button once a
    // visible row becomes current.
    open->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::currentItemChanged, this,
            [open](QListWidgetItem *current) { open->setEnabled(current && !current->isHidden()); });
    connect(m_list, &QListWidget::itemActivated, this, &QDialog::accept);
    connect(m_search, &QLineEdit::textChanged, this, &AppChooser::filter);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_search);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
}

std::optional<QString> AppChooser::chosen() const
{
    const QListWidgetItem *item = m_list->currentItem();
    // The list keeps its current item when the filter hides it, so a row out of sight has to count
    // as no choice.
    if (!item || item->isHidden())
        return std::nullopt;
    return item->data(Qt::UserRole).toString();
}

void AppChooser::filter(const QString &text)
{
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        const QString id = item->data(Qt::UserRole).toString();
        // A match in either the name or the id keeps the row, and an empty search text matches
        // everything, which brings all rows back.
        item->setHidden(!item->text().contains(text, Qt::CaseInsensitive) && !id.contains(text, Qt::CaseInsensitive));
    }
}

} // namespace quenlark
