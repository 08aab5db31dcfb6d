#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class QAction;
class QMenu;

namespace quenlark {

// A QMenu on D-Bus as com.canonical.dbusmenu, the menu a StatusNotifierItem
// host draws for a right click. Each action of the menu is an item (the menu
// itself is item 0): its text, whether it is enabled, shown, a separator, a
// check mark or a radio choice and checked. A host's "clicked" triggers the
// action. Actions added, removed or changed are announced to the host. Only
// what a flat tray menu needs: submenus are not exported. The call's context
// is the exporter's, so that an unknown item is answered with an error.
class DBusMenuExporter : public QObject, protected QDBusContext {
    Q_OBJECT

public:
    // Exports `menu` at `path` on `connection` while both live.
    DBusMenuExporter(QDBusConnection connection, QString path, QMenu &menu, QObject *parent = nullptr);
    ~DBusMenuExporter() override;

    // The D-Bus side, which the adaptor answers from.
    struct Item {
        int id = 0;
        QVariantMap properties;
        QList<Item> children;
    };
    quint32 revision() const { return m_revision; }
    // The item `id` with its children to `depth` levels (-1: all), holding the
    // named properties (all when none are named); none for an unknown id.
    std::optional<Item> layout(int id, int depth, const QStringList &names) const;
    // The properties of an item; none for an unknown id.
    std::optional<QVariantMap> properties(int id, const QStringList &names = {}) const;
    // A host's event on an item ("clicked" triggers the action once the
    // host has its answer, once for all clicks before that); false for an
    // unknown id.
    bool event(int id, const QString &eventId);
    bool knows(int id) const;

signals:
    // The items under `parent` changed; the host asks for the layout again.
    void layoutUpdated(quint32 revision, int parent);
    // The properties of these items changed.
    void itemsChanged(const QList<int> &ids);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *action(int id) const;
    int idOf(QAction *action);
    QVariantMap propertiesOf(const QAction *action) const;
    // Announces what changed since the last time, once per pass of the event loop.
    void announceSoon();
    void announce();

    QDBusConnection m_connection;
    QString m_path;
    QPointer<QMenu> m_menu;
    QHash<QAction *, int> m_ids;
    int m_nextId = 1;
    quint32 m_revision = 1;
    bool m_layoutChanged = false;
    QSet<int> m_changed;
    bool m_announcing = false;
    // The actions whose click waits for the event loop.
    QSet<QAction *> m_triggering;
};

} // namespace quenlark
