#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace quenlark {

// An installed application as its desktop entry names it: its icon at
// 20 × 20 and its name. One that is not installed shows its id and no icon.
class AppLabel : public QWidget {
    Q_OBJECT
public:
    // What the desktop says about the application with this id.
    struct Installed {
        QString name;
        QIcon icon;
    };
    static std::optional<Installed> lookUp(const QString &id);

    explicit AppLabel(const QString &id, QWidget *parent = nullptr);

    QString id() const { return m_id; }
    QString shownName() const;
    bool showsIcon() const;

private:
    QString m_id;
    QLabel *m_icon;
    QLabel *m_name;
};

} // namespace quenlark
