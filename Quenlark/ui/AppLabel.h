#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

class QLabel;

namespace quenlark {

class IconTheme;

// An installed application as its desktop entry names it: its icon at
// 20 × 20 and its name. One that is not installed shows its id and no icon.
class AppLabel : public QWidget {
    Q_OBJECT
public:
    // The icon a desktop entry names (a theme name or an absolute path), from
    // `theme` or else the desktop's icon theme; null when there is none.
    static QIcon icon(const QString &entryIcon, const IconTheme &theme);

    explicit AppLabel(const QString &id, QWidget *parent = nullptr);

private:
    QLabel *m_icon;
    QLabel *m_name;
};

} // namespace quenlark
