#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <optional>

class QLineEdit;
class QListWidget;

namespace quenlark {

// Picks one installed application from the desktop entries, shown with icon
// and name; its id stands for the bundle identifier.
class AppChooser : public QDialog {
    Q_OBJECT
public:
    struct Entry {
        QString id;
        QString name;
        QString icon;
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    // The entries in the applications folders of `dataDirectories`, the first
    // of each id only, by name; hidden ones and those without a name are left out.
    static QList<Entry> installed(const QStringList &dataDirectories);

    // Modal; none when the user cancels.
    static std::optional<QString> choose(QWidget *parent);

    explicit AppChooser(QList<Entry> entries, QWidget *parent = nullptr);

    std::optional<QString> chosen() const;

private:
    void filter(const QString &text);

    QLineEdit *m_search;
    QListWidget *m_list;
};

} // namespace quenlark
