/*
 * Publishes a QMenu over D-Bus and turns a host's clicks back into triggered actions. Requests
 * enter through the adaptor, which asks the exporter and converts its answers into the wire
 * structures. Changes travel the other way: the event filter sees the menu's action events,
 * collects them, and a delayed announcement emits signals that the adaptor sends on the bus. Both
 * directions name an action by its number in m_ids, where 0 is kept for the menu itself. An action
 * must therefore have its number before a layout is built.
 */
#include "Quenlark/ui/DBusMenuExporter.h"

#include <QAction>
#include <QActionGroup>
#include <QActionEvent>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusContext>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

// The dbusmenu wire types, as their signatures name them; in a named
// namespace, as QtDBus finds the types of a signal by their names.
namespace quenlark::dbusmenu {

// One node of the menu tree. A D-Bus signature cannot refer to itself, so the children travel as
// variants, each wrapping another structure of this kind.
struct LayoutItem { // (ia{sv}av)
    int id = 0;
    QVariantMap properties;
    QList<LayoutItem> children;
};

// An item's current values, used both in the answer to a group request and in the update signal.
struct ItemProperties { // (ia{sv})
    int id = 0;
    QVariantMap properties;
};

// Names properties that an item has lost, without values. The update signal needs the type, though
// the list is sent empty here.
struct ItemKeys { // (ias)
    int id = 0;
    QStringList names;
};

// One entry of an EventGroup call. Just the id and the event's name are acted on; the other two
// fields are read because the structure has to be consumed whole.
struct MenuEvent { // (isvu)
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

} // namespace quenlark::dbusmenu

// Declared at global scope, as the macro specialises a Qt template, and before the operators
// below, which already put a LayoutItem into a QVariant.
Q_DECLARE_METATYPE(quenlark::dbusmenu::LayoutItem)
Q_DECLARE_METATYPE(quenlark::dbusmenu::ItemProperties)
Q_DECLARE_METATYPE(quenlark::dbusmenu::ItemKeys)
Q_DECLARE_METATYPE(quenlark::dbusmenu::MenuEvent)

namespace quenlark::dbusmenu {

// Writes the tree depth first: wrapping a child in a variant brings QtDBus back to this operator
// for that child. A menu with two actions goes out as item 0 with an array of two variants,
// holding items 1 and 2 with empty arrays of their own.
QDBusArgument &operator<<(QDBusArgument &argument, const LayoutItem &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    // The element type is stated up front, so an item without children still sends an array with
    // the right signature.
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const LayoutItem &child : item.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

// Reading is sequential, so the fields must be taken in the order in which they are written above.
const QDBusArgument &operator>>(const QDBusArgument &argument, LayoutItem &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    // The target may already hold children from earlier use; without this the new ones would be
    // added to them.
    item.children.clear();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        // The nested structure arrives still packed in the variant; the cast unpacks it by calling
        // this operator again.
        item.children.append(qdbus_cast<LayoutItem>(child.variant()));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

// The order of the fields is what produces the signature noted at the type, here and in the
// operators that follow. Changing one side means changing the other.
QDBusArgument &operator<<(QDBusArgument &argument, const ItemProperties &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ItemProperties &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const ItemKeys &item)
{
    argument.beginStructure();
    argument << item.id << item.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ItemKeys &item)
{
    argument.beginStructure();
    argument >> item.id >> item.names;
    argument.endStructure();
    return argument;
}

// The data field is a QDBusVariant, not a QVariant, which is what makes it a "v" inside the
// structure.
QDBusArgument &operator<<(QDBusArgument &argument, const MenuEvent &event)
{
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, MenuEvent &event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

} // namespace quenlark::dbusmenu

namespace quenlark {
namespace {

using namespace dbusmenu;

// The initialiser of the static runs once per process, however many exporters are made. The lists
// are registered beside their elements because they are arguments in their own right.
void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<LayoutItem>();
        qDBusRegisterMetaType<ItemProperties>();
        qDBusRegisterMetaType<QList<ItemProperties>>();
        qDBusRegisterMetaType<ItemKeys>();
        qDBusRegisterMetaType<QList<ItemKeys>>();
        qDBusRegisterMetaType<MenuEvent>();
        qDBusRegisterMetaType<QList<MenuEvent>>();
        return true;
    }();
    Q_UNUSED(registered);
}

// Copies the exporter's tree into the wire form, level by level, so that the public header needs
// no wire type.
LayoutItem wire(const DBusMenuExporter::Item &item)
{
    LayoutItem out{item.id, item.properties, {}};
    for (const DBusMenuExporter::Item &child : item.children)
        out.children.append(wire(child));
    return out;
}

// Qt marks a mnemonic with "&" and writes "&&" for an ampersand; dbusmenu
// marks it with "_" and writes "__" for an underscore.
QString dbusMenuLabel(const QString &text)
{
    // For example, "&Mute_all && quit" becomes "_Mute__all & quit": the first "&" marks the M, the
    // underscore is doubled, and the pair shrinks to one ampersand.
    QString label;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The pair has to be tested before the single "&", and ++i steps over its second half. A
        // lone "&" at the very end has no partner and becomes "_".
        if (c == QLatin1Char('_'))
            label += QStringLiteral("__");
        else if (c == QLatin1Char('&') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&'))
            label += text.at(++i);
        else if (c == QLatin1Char('&'))
            label += QLatin1Char('_');
        else
            label += c;
    }
    return label;
}



} // namespace

// The interface as hosts call it, on the exporter's object. Errors go back
// through the exporter, which holds the call's context.
class DBusMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_CLASSINFO("D-Bus Introspection", ""
    "  <interface name=\"com.canonical.dbusmenu\">\n"
    "    <property name=\"Version\" type=\"u\" access=\"read\"/>\n"
    "    <property name=\"TextDirection\" type=\"s\" access=\"read\"/>\n"
    "    <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
    "    <property name=\"IconThemePath\" type=\"as\" access=\"read\"/>\n"
    "    <method name=\"GetLayout\">\n"
    "      <arg name=\"parentId\" type=\"i\" direction=\"in\"/>\n"
    "      <arg name=\"recursionDepth\" type=\"i\" direction=\"in\"/>\n"
    "      <arg name=\"propertyNames\" type=\"as\" direction=\"in\"/>\n"
    "      <arg name=\"revision\" type=\"u\" direction=\"out\"/>\n"
    "      <arg name=\"layout\" type=\"(ia{sv}av)\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <method name=\"GetGroupProperties\">\n"
    "      <arg name=\"ids\" type=\"ai\" direction=\"in\"/>\n"
    "      <arg name=\"propertyNames\" type=\"as\" direction=\"in\"/>\n"
    "      <arg name=\"properties\" type=\"a(ia{sv})\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <method name=\"GetProperty\">\n"
    "      <arg name=\"id\" type=\"i\" direction=\"in\"/>\n"
    "      <arg name=\"name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"value\" type=\"v\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <method name=\"Event\">\n"
    "      <arg name=\"id\" type=\"i\" direction=\"in\"/>\n"
    "      <arg name=\"eventId\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"data\" type=\"v\" direction=\"in\"/>\n"
    "      <arg name=\"timestamp\" type=\"u\" direction=\"in\"/>\n"
    "    </method>\n"
    "    <method name=\"EventGroup\">\n"
    "      <arg name=\"events\" type=\"a(isvu)\" direction=\"in\"/>\n"
    "      <arg name=\"idErrors\" type=\"ai\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <method name=\"AboutToShow\">\n"
    "      <arg name=\"id\" type=\"i\" direction=\"in\"/>\n"
    "      <arg name=\"needUpdate\" type=\"b\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <method name=\"AboutToShowGroup\">\n"
    "      <arg name=\"ids\" type=\"ai\" direction=\"in\"/>\n"
    "      <arg name=\"updatesNeeded\" type=\"ai\" direction=\"out\"/>\n"
    "      <arg name=\"idErrors\" type=\"ai\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <signal name=\"ItemsPropertiesUpdated\">\n"
    "      <arg name=\"updatedProps\" type=\"a(ia{sv})\" direction=\"out\"/>\n"
    "      <arg name=\"removedProps\" type=\"a(ias)\" direction=\"out\"/>\n"
    "    </signal>\n"
    "    <signal name=\"LayoutUpdated\">\n"
    "      <arg name=\"revision\" type=\"u\" direction=\"out\"/>\n"
    "      <arg name=\"parent\" type=\"i\" direction=\"out\"/>\n"
    "    </signal>\n"
    "    <signal name=\"ItemActivationRequested\">\n"
    "      <arg name=\"id\" type=\"i\" direction=\"out\"/>\n"
    "      <arg name=\"timestamp\" type=\"u\" direction=\"out\"/>\n"
    "    </signal>\n"
    "  </interface>\n")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    // The exporter passes itself twice, since its QDBusContext base is protected and cannot be
    // reached from here. As the exporter's child, the adaptor is found when the object is exported
    // and is deleted with it.
    DBusMenuAdaptor(DBusMenuExporter &exporter, QDBusContext &context)
        : QDBusAbstractAdaptor(&exporter), m_exporter(exporter), m_context(context)
    {
        connect(&exporter, &DBusMenuExporter::layoutUpdated, this, &DBusMenuAdaptor::LayoutUpdated);
        // The values are read now, not when the change happened, so several changes to an item are
        // sent as its latest state. An id that is gone by now is skipped.
        connect(&exporter, &DBusMenuExporter::itemsChanged, this, [this](const QList<int> &ids) {
            QList<ItemProperties> updated;
            for (int id : ids)
                if (const std::optional<QVariantMap> properties = m_exporter.properties(id))
                    updated.append({id, *properties});
            if (!updated.isEmpty())
                emit ItemsPropertiesUpdated(updated, {});
        });
    }

    uint version() const { return 3; }
    QString textDirection() const
    {
        return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr");
    }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public slots:
    // The return value is the first output and the reference parameter the second. After an error
    // reply QtDBus ignores both, so the function may simply run on to its return.
    uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                   quenlark::dbusmenu::LayoutItem &layout)
    {
        const std::optional<DBusMenuExporter::Item> item = m_exporter.layout(parentId, recursionDepth, propertyNames);
        if (!item)
            unknown(parentId);
        else
            layout = wire(*item);
        return m_exporter.revision();
    }

    // Unknown ids are left out of the answer rather than failing the whole call. An empty list of
    // names asks for all properties.
    QList<quenlark::dbusmenu::ItemProperties> GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames)
    {
        QList<ItemProperties> found;
        for (int id : ids)
            if (const std::optional<QVariantMap> properties = m_exporter.properties(id, propertyNames))
                found.append({id, *properties});
        return found;
    }

    // Tells two failures apart: an id that is unknown, and a known item that lacks the property,
    // such as "toggle-state" on an action that is not checkable.
    QDBusVariant GetProperty(int id, const QString &name)
    {
        const std::optional<QVariantMap> properties = m_exporter.properties(id, {name});
        if (!properties)
            unknown(id);
        else if (!properties->contains(name))
            m_context.sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No property %1").arg(name));
        return QDBusVariant(properties ? properties->value(name) : QVariant(0));
    }

    // An error goes back just for an unknown id. Events other than a click, and clicks on a
    // disabled item, are accepted without effect.
    void Event(int id, const QString &eventId, const QDBusVariant &, uint)
    {
        if (!m_exporter.event(id, eventId))
            unknown(id);
    }

    // Returns the ids that failed and answers with an error only if all did. With item 1 known,
    // events for 1 and 99 return 99, while events for 98 and 99 give an error naming 98.
    QList<int> EventGroup(const QList<quenlark::dbusmenu::MenuEvent> &events)
    {
        QList<int> errors;
        for (const MenuEvent &event : events)
            if (!m_exporter.event(event.id, event.eventId))
                errors.append(event.id);
        // For an empty call both sizes are 0, so without the first test first() would be called on
        // an empty list.
        if (!events.isEmpty() && errors.size() == events.size())
            unknown(errors.first());
        return errors;
    }

    bool AboutToShow(int id)
    {
        if (!m_exporter.knows(id))
            unknown(id);
        // The layout is announced as it changes, so nothing is ever stale.
        return false;
    }

    // The return value is updatesNeeded, empty for the same reason as above; unknown ids go into
    // the second output.
    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
    {
        for (int id : ids)
            if (!m_exporter.knows(id))
                idErrors.append(id);
        return {};
    }

signals:
    // Qualified, as the types are registered under these names.
    void ItemsPropertiesUpdated(const QList<quenlark::dbusmenu::ItemProperties> &updatedProps,
                                const QList<quenlark::dbusmenu::ItemKeys> &removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    // Answers the D-Bus call being handled, so it may be used only from within one. It does not
    // leave the calling slot, which still has to return something.
    void unknown(int id)
    {
        m_context.sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No menu item %1").arg(id));
    }

    DBusMenuExporter &m_exporter;
    // The same object as m_exporter, seen through its call context.
    QDBusContext &m_context;
};

// The object is registered last, so that the first call from the bus finds the types, the adaptor
// and the numbers in place.
DBusMenuExporter::DBusMenuExporter(QDBusConnection connection, QString path, QMenu &menu, QObject *parent)
    : QObject(parent), m_connection(std::move(connection)), m_path(std::move(path)), m_menu(&menu)
{
    registerTypes();
    new DBusMenuAdaptor(*this, *this);
    // Numbers the existing actions in menu order, from 1. This must not miss one: layout() reads
    // the number without adding it, and an absent action would come out as 0, the menu itself.
    for (QAction *action : menu.actions())
        idOf(action);
    menu.installEventFilter(this);
    m_connection.registerObject(m_path, this, QDBusConnection::ExportAdaptors);
}

DBusMenuExporter::~DBusMenuExporter()
{
    m_connection.unregisterObject(m_path);
}

// Item 0 stays known even after the menu is destroyed; it then has no children.
bool DBusMenuExporter::knows(int id) const
{
    return id == 0 || action(id) != nullptr;
}

QAction *DBusMenuExporter::action(int id) const
{
    if (!m_menu)
        return nullptr;
    // A search by value through the whole hash, short for a menu. The stored pointer is merely
    // compared, and it is handed out only if the menu still holds that action.
    QAction *found = m_ids.key(id, nullptr);
    return found != nullptr && m_menu->actions().contains(found) ? found : nullptr;
}

// Numbers only go up and are not given out again after a removal. A host that still draws an old
// layout therefore cannot reach a different action through an old number.
int DBusMenuExporter::idOf(QAction *action)
{
    auto it = m_ids.constFind(action);
    if (it != m_ids.constEnd())
        return *it;
    m_ids.insert(action, m_nextId);
    return m_nextId++;
}

// A null action stands for the menu itself, which has just the property that tells the host it has
// children.
QVariantMap DBusMenuExporter::propertiesOf(const QAction *action) const
{
    if (action == nullptr)
        return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
    if (action->isSeparator())
        return {{QStringLiteral("type"), QStringLiteral("separator")},
                {QStringLiteral("visible"), action->isVisible()}};
    QVariantMap properties{{QStringLiteral("label"), dbusMenuLabel(action->text())},
                           {QStringLiteral("enabled"), action->isEnabled()},
                           {QStringLiteral("visible"), action->isVisible()}};
    // The toggle properties exist only for checkable actions; one in an exclusive group is drawn
    // as a radio choice, any other as a check mark.
    if (action->isCheckable()) {
        const bool radio = action->actionGroup() != nullptr && action->actionGroup()->isExclusive();
        properties.insert(QStringLiteral("toggle-type"), radio ? QStringLiteral("radio") : QStringLiteral("checkmark"));
        properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
    }
    return properties;
}

// Names that the item lacks are skipped without an error: asking a separator for "type" and
// "label" returns "type" alone.
std::optional<QVariantMap> DBusMenuExporter::properties(int id, const QStringList &names) const
{
    if (!knows(id))
        return std::nullopt;
    QVariantMap all = propertiesOf(id == 0 ? nullptr : action(id));
    if (names.isEmpty())
        return all;
    QVariantMap named;
    for (const QString &name : names)
        if (all.contains(name))
            named.insert(name, all.value(name));
    return named;
}

// Only item 0 has children. Depth 1 reaches the actions with 0 left; -1 counts down to -2 and
// never meets the stop at 0, so it sets no limit, and the recursion ends because an action returns
// at once.
std::optional<DBusMenuExporter::Item> DBusMenuExporter::layout(int id, int depth, const QStringList &names) const
{
    const std::optional<QVariantMap> own = properties(id, names);
    if (!own)
        return std::nullopt;
    Item item{id, *own, {}};
    if (id != 0 || depth == 0 || !m_menu)
        return item;
    for (QAction *child : m_menu->actions())
        if (const std::optional<Item> below = layout(m_ids.value(child), depth - 1, names))
            item.children.append(*below);
    return item;
}

// Returns whether the item is known, not whether something was triggered. Item 0 accepts events
// and does nothing with them.
bool DBusMenuExporter::event(int id, const QString &eventId)
{
    QAction *target = action(id);
    if (target == nullptr)
        return id == 0;
    // Triggered once the host has its answer: the action may open a window
    // or quit. Any program on the bus may call, so clicks that come before
    // the first one ran are that one: an EventGroup of a million clicks
    // switches the mode once, not a million times.
    if (eventId != QLatin1String("clicked") || !target->isEnabled() || m_triggering.contains(target))
        return true;
    m_triggering.insert(target);
    // The call is queued, so the action may be deleted before it runs; the QPointer detects that,
    // while the plain pointer serves only as the key in the set.
    QMetaObject::invokeMethod(this, [this, target, alive = QPointer<QAction>(target)] {
        // Taken out before the trigger, so that a click arriving while the action runs, say from a
        // nested event loop, counts as a new one. It is also taken out when the action is gone.
        m_triggering.remove(target);
        if (alive)
            alive->trigger();
    }, Qt::QueuedConnection);
    return true;
}

bool DBusMenuExporter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_menu) {
        switch (event->type()) {
        case QEvent::ActionAdded:
            // Numbered right away, so a host that asks before the announcement already gets a
            // valid id.
            idOf(static_cast<QActionEvent *>(event)->action());
            m_layoutChanged = true;
            announceSoon();
            break;
        case QEvent::ActionRemoved:
            // The id may still wait in m_changed; announce() drops it there.
            m_ids.remove(static_cast<QActionEvent *>(event)->action());
            m_layoutChanged = true;
            announceSoon();
            break;
        case QEvent::ActionChanged:
            // A change to an action leaves the layout as it is, so just its properties are sent.
            // The set merges repeated changes to one item.
            m_changed.insert(idOf(static_cast<QActionEvent *>(event)->action()));
            announceSoon();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// The first change schedules the announcement and later ones find the flag set. Adding five
// actions in a row thus raises the revision by one, not by five.
void DBusMenuExporter::announceSoon()
{
    if (std::exchange(m_announcing, true))
        return;
    QTimer::singleShot(0, this, &DBusMenuExporter::announce);
}

void DBusMenuExporter::announce()
{
    // Cleared before the signals go out, so that a change made in response to them schedules
    // another announcement.
    m_announcing = false;
    if (std::exchange(m_layoutChanged, false)) {
        // Raised before the signal, so that a host answering it with GetLayout is given the new
        // number. The parent is 0, as no other item has children.
        ++m_revision;
        emit layoutUpdated(m_revision, 0);
    }
    QList<int> changed;
    // The set is emptied as it is read. Items removed since their change are no longer known and
    // are left out.
    for (int id : std::exchange(m_changed, {}))
        if (knows(id))
            changed.append(id);
    if (!changed.isEmpty())
        emit itemsChanged(changed);
}

} // namespace quenlark

#include "DBusMenuExporter.moc"
