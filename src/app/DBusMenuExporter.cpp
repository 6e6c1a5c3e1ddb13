#include "DBusMenuExporter.h"

#include "LocalizedString.h"
#include "MenuNode.h"
#include "MenuUtility.h"

#include <QAction>
#include <QActionEvent>
#include <QBuffer>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QVarLengthArray>
#include <QWidgetAction>

#include <dbus/dbus.h>

#include <algorithm>
#include <cmath>
#include <utility>

// --- wire types ------------------------------------------------------------------------------

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayoutItem &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const DBusMenuLayoutItem &child : item.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayoutItem &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    item.children.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        item.children.append(qdbus_cast<DBusMenuLayoutItem>(child.variant()));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayoutReply &reply)
{
    if (reply.exporter) {
        reply.exporter->writeLayout(argument, reply.id, reply.depth);
        return argument;
    }
    // What QtDBus writes to learn the type's signature.
    return argument << DBusMenuLayoutItem{reply.id, {}, {}};
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayoutReply &reply)
{
    DBusMenuLayoutItem item;
    argument >> item;
    reply = DBusMenuLayoutReply{nullptr, item.id, 0};
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItem &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItem &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemKeys &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemKeys &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuEvent &event)
{
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuEvent &event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

namespace {

void registerTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuLayoutReply>();
        qDBusRegisterMetaType<DBusMenuItem>();
        qDBusRegisterMetaType<QList<DBusMenuItem>>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<QList<DBusMenuItemKeys>>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<QList<DBusMenuEvent>>();
        return true;
    }();
    Q_UNUSED(done);
}

// The entry that holds the text view an entry stands for: the entry itself, or the only
// entry of its submenu.
const QAction *textEntryOf(const QAction *action)
{
    const auto isTextView = [](const QAction *entry) {
        const auto *widgetAction = qobject_cast<const QWidgetAction *>(entry);
        return widgetAction && qobject_cast<QPlainTextEdit *>(widgetAction->defaultWidget());
    };
    if (isTextView(action))
        return action;
    const QMenu *submenu = action->menu();
    if (!submenu)
        return nullptr;
    const QList<QAction *> entries = submenu->actions();
    return entries.size() == 1 && isTextView(entries.first()) ? entries.first() : nullptr;
}

QVariantMap filtered(QVariantMap properties, const QStringList &names)
{
    if (names.isEmpty())
        return properties;
    // Mostly every property an entry has is asked for: then the map is handed out as it
    // is, without a copy of its own for each of hundreds of entries.
    const auto asked = [&names](const QString &name) { return names.contains(name); };
    const QList<QString> keys = properties.keys();
    if (std::all_of(keys.cbegin(), keys.cend(), asked))
        return properties;
    for (auto it = properties.begin(); it != properties.end();) {
        if (names.contains(it.key()))
            ++it;
        else
            it = properties.erase(it);
    }
    return properties;
}

constexpr int IconSize = 16;
constexpr int IconCacheLimit = 256;

// Properties that panels take as true when an entry does not have them. Entries carry them
// only when false: a whole layout is hundreds of entries, and its size is what a panel waits
// for when it opens the menu.
QVariant defaultOf(const QString &name)
{
    if (name == QLatin1String("visible") || name == QLatin1String("enabled"))
        return true;
    return {};
}

} // namespace

// --- adaptor ---------------------------------------------------------------------------------

DBusMenuAdaptor::DBusMenuAdaptor(DBusMenuExporter *exporter)
    : QDBusAbstractAdaptor(exporter)
    , m_exporter(exporter)
{
}

QString DBusMenuAdaptor::textDirection() const
{
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr");
}

// --- exporter --------------------------------------------------------------------------------

namespace {

// The place of an entry: a 64-bit FNV-1a hash of the keys from the root down to it.
constexpr quint64 RootPath = 14695981039346656037ull;

quint64 mix(quint64 hash, QStringView text)
{
    for (const QChar c : text) {
        hash ^= c.unicode();
        hash *= 1099511628211ull;
    }
    // A separator, so that ("ab", "c") and ("a", "bc") differ.
    hash ^= 0x1f;
    hash *= 1099511628211ull;
    return hash;
}

quint64 mix(quint64 hash, quint64 number)
{
    for (int byte = 0; byte < 8; ++byte) {
        hash ^= (number >> (8 * byte)) & 0xff;
        hash *= 1099511628211ull;
    }
    hash ^= 0x1e;
    hash *= 1099511628211ull;
    return hash;
}

// A panel that announced an opening this soon after its last one is still opening the same
// menu (xfce4-panel's plugin sends "opened" and AboutToShow together).
constexpr qint64 SameOpeningMs = 1000;
// How long a click on a place that took another process is refused: a panel shows the new
// row a few milliseconds after it hears of it, the user needs longer than this to notice
// and aim again.
constexpr qint64 ChangedEntryGuardMs = 1000;

// Shells whose menus are known to say at every opening that they open (AboutToShow or
// "opened"), so they need not be followed snapshot by snapshot until they have shown it twice.
bool isKnownAnnouncingShell(const QDBusConnection &bus, const QString &client)
{
    const QDBusConnectionInterface *daemon = bus.interface();
    if (!daemon)
        return false;
    for (const char *shell : {"org.gnome.Shell", "org.kde.plasmashell"}) {
        const QDBusReply<QString> owner = daemon->serviceOwner(QString::fromLatin1(shell));
        if (owner.isValid() && owner.value() == client)
            return true;
    }
    return false;
}

} // namespace

DBusMenuExporter::DBusMenuExporter(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    registerTypes();
    m_adaptor = new DBusMenuAdaptor(this);
    m_clock.start();
    // Panels may ask before the first walk: an empty root, whose entries come as a new layout.
    Node &root = m_nodes[0];
    root.entry.kind = Kind::Root;
    root.properties = propertiesOf(root.entry);
    // Many changes arrive together while a menu is rebuilt; panels hear of them once.
    m_layoutTimer.setSingleShot(true);
    m_layoutTimer.setInterval(0);
    connect(&m_layoutTimer, &QTimer::timeout, this, [this] { catchUp(false); });
    m_rebuildTimer.setSingleShot(true);
    m_rebuildTimer.setInterval(0);
    connect(&m_rebuildTimer, &QTimer::timeout, this, [this] {
        if (m_stale && followsEveryChange())
            follow();
    });
    m_announceTimer.setSingleShot(true);
    m_announceTimer.setInterval(0);
    connect(&m_announceTimer, &QTimer::timeout, this, [this] {
        const QList<int> ids = std::exchange(m_announcements, {});
        for (int id : ids) {
            // The layout itself did not change: the revision stays.
            if (m_nodes.contains(id))
                Q_EMIT m_adaptor->LayoutUpdated(m_revision, id);
        }
    });
    // A panel that never says the submenu closed still gets the new layout.
    m_holdTimer.setSingleShot(true);
    m_holdTimer.setInterval(30000);
    connect(&m_holdTimer, &QTimer::timeout, this, [this] {
        for (Client &client : m_clients)
            client.openSubmenus.clear();
        releaseLayout();
    });
    m_clientWatcher = new QDBusServiceWatcher(this);
    m_clientWatcher->setConnection(m_bus);
    m_clientWatcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(m_clientWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString &service) {
        m_clients.remove(service);
        m_clientWatcher->removeWatchedService(service);
        releaseLayout();
    });
}

DBusMenuExporter::~DBusMenuExporter()
{
    if (!m_path.isEmpty())
        m_bus.unregisterObject(m_path);
    for (const QPointer<QMenu> &kept : std::as_const(m_keptEntries)) {
        if (kept) {
            MenuUtility::clearMenu(kept);
            delete kept.data();
        }
    }
    delete m_textWindow;
}

bool DBusMenuExporter::registerObject(const QString &path)
{
    if (!m_path.isEmpty())
        return m_path == path;
    if (!m_bus.registerObject(path, this, QDBusConnection::ExportAdaptors))
        return false;
    m_path = path;
    return true;
}

void DBusMenuExporter::setMenu(QMenu *menu)
{
    if (menu == m_menu)
        return;
    for (QMenu *watched : std::as_const(m_watched))
        watched->removeEventFilter(this);
    m_watched.clear();
    m_menu = menu;
    watchMenu(menu);
    m_stale = true;
    markDirty();
}

QString DBusMenuExporter::labelFor(const QString &qtText)
{
    QString label;
    label.reserve(qtText.size());
    bool mnemonic = false;
    for (qsizetype i = 0; i < qtText.size(); ++i) {
        const QChar c = qtText.at(i);
        if (c == u'_') {
            label += QStringLiteral("__");
        } else if (c == u'&' && i + 1 < qtText.size()) {
            ++i;
            if (qtText.at(i) == u'&') {
                label += u'&';
                continue;
            }
            // Qt underlines the first marked letter and hides every other mark.
            if (!mnemonic) {
                mnemonic = true;
                label += u'_';
            }
            --i;
        } else {
            label += c;
        }
    }
    return label;
}

QString DBusMenuExporter::nameOf(const QString &qtText)
{
    return MenuNodes::nameOf(qtText);
}

bool DBusMenuExporter::followsData() const
{
    return m_menu && m_menu->property(DataVersionProperty).isValid();
}

bool DBusMenuExporter::followsEveryChange() const
{
    for (const Client &client : m_clients) {
        if (client.openings < 2)
            return true;
    }
    return false;
}

// --- the entry table ---------------------------------------------------------------------------

DBusMenuExporter::Kind DBusMenuExporter::kindOf(QAction *action) const
{
    if (textEntryOf(action))
        return Kind::Text;
    if (qobject_cast<QWidgetAction *>(action) && MenuUtility::actionOf(action) == QLatin1String("dummy"))
        return Kind::Width;
    return Kind::Action;
}

bool DBusMenuExporter::lookUp(int id, Entry &entry) const
{
    const auto usable = [](const Entry &e) {
        return e.kind == Kind::Root || e.kind == Kind::WidthChoice || e.action;
    };
    const auto found = m_nodes.constFind(id);
    if (found != m_nodes.constEnd() && usable(found->entry)) {
        entry = found->entry;
        return true;
    }
    // An entry of a build before: the panel may not have heard of the newer one yet.
    const auto same = [](const Entry &e) {
        return !e.meaning || !e.action || MenuUtility::entryOf(e.action) == *e.meaning;
    };
    for (const QHash<int, Entry> &earlier : m_earlier) {
        const auto old = earlier.constFind(id);
        if (old != earlier.constEnd() && usable(*old) && same(*old)) {
            entry = *old;
            return true;
        }
    }
    return false;
}

DBusMenuExporter::Entry DBusMenuExporter::remembered(Entry entry)
{
    if (entry.action)
        entry.meaning = MenuUtility::entryOf(entry.action);
    return entry;
}

int DBusMenuExporter::idFor(quint64 pathHash, QSet<int> &taken)
{
    const auto known = m_idOfPath.constFind(pathHash);
    if (known != m_idOfPath.constEnd() && !taken.contains(*known)) {
        taken.insert(*known);
        return *known;
    }
    // A new place: its id comes from the hash; one that another place holds moves on.
    const int limit = std::max(m_idLimit, 2);
    int id = static_cast<int>((pathHash ^ (pathHash >> 32)) % quint64(limit - 1)) + 1;
    while (taken.contains(id) || m_pathOfId.contains(id))
        id = id % (limit - 1) + 1;
    m_idOfPath.insert(pathHash, id);
    m_pathOfId.insert(id, pathHash);
    taken.insert(id);
    return id;
}

const DBusMenuExporter::Cached &DBusMenuExporter::cachedOf(QAction *action)
{
    auto found = m_cache.find(action);
    // The pointer may be that of an entry deleted since, now another's.
    if (found != m_cache.end() && found->guard == action)
        return *found;
    Cached cached;
    cached.guard = action;
    Entry entry;
    entry.action = action;
    entry.kind = kindOf(action);
    cached.kind = entry.kind;
    quint64 key = RootPath;
    if (action->isSeparator()) {
        key = mix(key, u"-");
    } else {
        key = mix(key, entry.kind == Kind::Action ? u"a" : u"v");
        key = mix(key, MenuUtility::actionOf(action));
        key = mix(key, quint64(MenuUtility::tagOf(action)));
        // A submenu's own title names what the entry is about (a process by PID and
        // name, a core by its number); else the text does, up to its figures. A ranked row
        // is known by its rank (its order among its like), what it shows is its identity.
        const QMenu *submenu = action->menu();
        const QVariant title = MenuUtility::keptTitleOf(submenu);
        const QString name = title.isValid() ? title.toString() : nameOf(action->text());
        if (MenuUtility::isRanked(action)) {
            key = mix(key, u"ranked");
            cached.identity = mix(key, name);
        } else {
            key = mix(key, name);
        }
    }
    cached.key = key;
    if (cached.identity == 0)
        cached.identity = key;
    cached.properties = propertiesOf(entry);
    if (m_cache.size() > 2 * m_nodes.size() + 64) {
        for (auto it = m_cache.begin(); it != m_cache.end();)
            it = it->guard ? std::next(it) : m_cache.erase(it);
    }
    return *m_cache.insert(action, std::move(cached));
}

void DBusMenuExporter::forget(QAction *action)
{
    m_cache.remove(action);
}

bool DBusMenuExporter::place(int id, Node node, Changes &changes)
{
    const auto before = m_nodes.find(id);
    if (before == m_nodes.end()) {
        m_nodes.insert(id, std::move(node));
        return false; // a new entry comes with its parent's new layout
    }
    if (before->identity != node.identity)
        m_changedAt.insert(id, m_exportedAt);
    if (before->properties != node.properties) {
        QVariantMap updated;
        QStringList removed;
        for (auto p = node.properties.cbegin(); p != node.properties.cend(); ++p) {
            const auto old = before->properties.constFind(p.key());
            if (old == before->properties.constEnd() || *old != p.value())
                updated.insert(p.key(), p.value());
        }
        for (auto p = before->properties.cbegin(); p != before->properties.cend(); ++p) {
            if (node.properties.contains(p.key()))
                continue;
            // Back to a default: said as the value, which every panel takes in.
            const QVariant fallback = defaultOf(p.key());
            if (fallback.isValid())
                updated.insert(p.key(), fallback);
            else
                removed.append(p.key());
        }
        if (!updated.isEmpty())
            changes.updated.append(DBusMenuItem{id, updated});
        if (!removed.isEmpty())
            changes.removed.append(DBusMenuItemKeys{id, removed});
    }
    node.children = std::move(before->children);
    *before = std::move(node);
    return true;
}

void DBusMenuExporter::setChildren(int id, QList<int> children, bool isNew, Changes &changes)
{
    const auto node = m_nodes.find(id);
    if (node == m_nodes.end() || node->children == children)
        return;
    const QList<int> before = std::exchange(node->children, children);
    for (int child : before) {
        if (!children.contains(child))
            removeSubtree(child);
    }
    if (!isNew)
        changes.parents.append(id);
}

void DBusMenuExporter::removeSubtree(int id)
{
    const auto node = m_nodes.constFind(id);
    if (node == m_nodes.constEnd())
        return;
    const Node gone = *node;
    m_nodes.erase(node);
    for (int child : gone.children)
        removeSubtree(child);
    if (gone.submenu && m_nodeOfMenu.value(gone.submenu) == id)
        m_nodeOfMenu.remove(gone.submenu);
    // A menu built in place keeps what left it alive for two more builds: a panel that has
    // not fetched the newer layout yet may still click it.
    if (m_keepLeft && !m_earlier.isEmpty())
        m_earlier.first().insert(id, remembered(gone.entry));
}

void DBusMenuExporter::sync(int id, bool isNew, quint64 pathHash, quint64 identityHash, const QMenu *menu,
                            bool walkAll, Changes &changes, QSet<int> &taken)
{
    QList<int> children;
    if (menu) {
        // Siblings with the same key are told apart by their order. A menu has a few dozen
        // entries at most: counted in a list, without a hash table made for each menu walked.
        QVarLengthArray<std::pair<quint64, int>, 64> seen;
        QVarLengthArray<std::pair<quint64, int>, 64> seenIdentity;
        const auto countOf = [](QVarLengthArray<std::pair<quint64, int>, 64> &counts, quint64 value) {
            for (auto &[known, count] : counts) {
                if (known == value)
                    return count++;
            }
            counts.append({value, 1});
            return 0;
        };
        const QList<QAction *> actions = menu->actions();
        children.reserve(actions.size());
        for (QAction *action : actions) {
            // What an entry shows and where it sits are known until it changes.
            const Cached &cached = cachedOf(action);
            quint64 key = cached.key;
            const int occurrence = countOf(seen, key);
            if (occurrence > 0)
                key = mix(key, quint64(occurrence));
            quint64 identity = cached.identity;
            if (identity == cached.key) {
                identity = key;
            } else if (const int same = countOf(seenIdentity, identity); same > 0) {
                identity = mix(identity, quint64(same));
            }
            const quint64 childPath = mix(pathHash, key);
            const quint64 childIdentity = mix(identityHash, identity);
            const int childId = idFor(childPath, taken);
            children.append(childId);

            Node node;
            node.entry.action = action;
            node.entry.kind = cached.kind;
            node.parent = id;
            node.properties = cached.properties;
            node.identity = childIdentity;
            QMenu *submenu = action->menu();
            if (cached.kind == Kind::Action)
                node.submenu = submenu;
            // What stands below an entry that is still the same, in a submenu none of whose
            // menus changed, is what the panels have: it is not walked again.
            const auto before = m_nodes.constFind(childId);
            const bool unchanged = !walkAll && submenu && before != m_nodes.constEnd() && before->submenu == submenu
                && before->entry.action == action && before->identity == childIdentity
                && !m_walkMenus.contains(submenu);
            const bool existed = place(childId, std::move(node), changes);
            if (submenu)
                m_nodeOfMenu.insert(submenu, childId);
            if (cached.kind == Kind::Width) {
                syncWidths(childId, !existed, childPath, changes, taken);
            } else if (cached.kind == Kind::Action && submenu) {
                if (!unchanged) {
                    watchMenu(submenu);
                    sync(childId, !existed, childPath, childIdentity, submenu, walkAll, changes, taken);
                }
            } else {
                setChildren(childId, {}, !existed, changes);
            }
        }
    }
    setChildren(id, std::move(children), isNew, changes);
}

void DBusMenuExporter::syncWidths(int id, bool isNew, quint64 pathHash, Changes &changes, QSet<int> &taken)
{
    QList<int> widths = widthChoices();
    const int current = m_widthGetter ? static_cast<int>(std::lround(m_widthGetter())) : 0;
    if (current > 0 && !widths.contains(current)) {
        widths.append(current);
        std::sort(widths.begin(), widths.end());
    }
    QList<int> children;
    for (int width : std::as_const(widths)) {
        Node node;
        node.entry.kind = Kind::WidthChoice;
        node.entry.width = width;
        node.parent = id;
        node.properties = propertiesOf(node.entry);
        const quint64 path = mix(pathHash, quint64(width));
        node.identity = path;
        const int childId = idFor(path, taken);
        children.append(childId);
        place(childId, std::move(node), changes);
    }
    setChildren(id, std::move(children), isNew, changes);
}

QByteArray DBusMenuExporter::iconData(const QIcon &icon) const
{
    const qint64 key = icon.cacheKey();
    const auto found = m_iconCache.constFind(key);
    if (found != m_iconCache.constEnd())
        return *found;
    // Every build makes new icon objects; one from the theme is known by its name.
    const QString name = icon.name();
    if (!name.isEmpty()) {
        const auto named = m_namedIconCache.constFind(name);
        if (named != m_namedIconCache.constEnd())
            return *named;
    }
    QByteArray png;
    const QPixmap pixmap = icon.pixmap(QSize(IconSize, IconSize));
    if (!pixmap.isNull()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        pixmap.save(&buffer, "PNG");
    }
    // Keep the caches from growing without end.
    if (m_iconCache.size() >= IconCacheLimit)
        m_iconCache.clear();
    if (m_namedIconCache.size() >= IconCacheLimit)
        m_namedIconCache.clear();
    m_iconCache.insert(key, png);
    if (!name.isEmpty())
        m_namedIconCache.insert(name, png);
    return png;
}

QVariantMap DBusMenuExporter::propertiesOf(const Entry &entry) const
{
    QVariantMap properties;
    switch (entry.kind) {
    case Kind::Root:
        properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        return properties;
    case Kind::WidthChoice: {
        const int current = m_widthGetter ? static_cast<int>(std::lround(m_widthGetter())) : 0;
        properties.insert(QStringLiteral("label"), QString::number(entry.width));
        if (!m_widthSetter)
            properties.insert(QStringLiteral("enabled"), false);
        properties.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
        properties.insert(QStringLiteral("toggle-state"), current == entry.width ? 1 : 0);
        return properties;
    }
    case Kind::Action:
    case Kind::Width:
    case Kind::Text: break;
    }

    const QAction *action = entry.action;
    if (!action->isVisible())
        properties.insert(QStringLiteral("visible"), false);
    if (action->isSeparator()) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
        return properties;
    }
    if (!action->isEnabled())
        properties.insert(QStringLiteral("enabled"), false);
    if (entry.kind == Kind::Width) {
        // The Qt entry is a view with its own label; the exported one needs a text.
        properties.insert(QStringLiteral("label"),
                          labelFor(LocalizedString::localized(QStringLiteral("Width on menubar"))));
        properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        return properties;
    }
    properties.insert(QStringLiteral("label"), labelFor(action->text()));
    if (entry.kind == Kind::Action) {
        if (action->isCheckable()) {
            properties.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
            properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
        }
        if (action->menu())
            properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    }
    if (!action->icon().isNull()) {
        const QByteArray png = iconData(action->icon());
        if (!png.isEmpty())
            properties.insert(QStringLiteral("icon-data"), png);
    }
    return properties;
}

DBusMenuLayoutItem DBusMenuExporter::layoutOf(int id, int depth, const QStringList &names) const
{
    DBusMenuLayoutItem item;
    item.id = id;
    const auto found = m_nodes.constFind(id);
    if (found == m_nodes.constEnd())
        return item;
    item.properties = filtered(found->properties, names);
    if (depth == 0)
        return item;
    const int below = depth < 0 ? -1 : depth - 1;
    item.children.reserve(found->children.size());
    for (int childId : found->children)
        item.children.append(layoutOf(childId, below, names));
    return item;
}

void DBusMenuExporter::writeLayout(QDBusArgument &argument, int id, int depth) const
{
    // The same answer layoutOf gives, written as it is read: (ia{sv}av), the children each a
    // variant of their own.
    const auto found = m_nodes.constFind(id);
    argument.beginStructure();
    argument << id;
    argument.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
    if (found != m_nodes.constEnd()) {
        for (auto p = found->properties.cbegin(); p != found->properties.cend(); ++p) {
            if (!m_layoutNames.isEmpty() && !m_layoutNames.contains(p.key()))
                continue;
            argument.beginMapEntry();
            argument << p.key() << QDBusVariant(p.value());
            argument.endMapEntry();
        }
    }
    argument.endMap();
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    if (found != m_nodes.constEnd() && depth != 0) {
        const int below = depth < 0 ? -1 : depth - 1;
        for (int child : found->children)
            argument << QDBusVariant(QVariant::fromValue(DBusMenuLayoutReply{this, child, below}));
    }
    argument.endArray();
    argument.endStructure();
}

namespace {

// ItemsPropertiesUpdated, (a(ia{sv})a(ias)), written with libdbus on QtDBus's own connection.
// A panel that follows the menu gets one at every snapshot, with a hundred entries or so when
// process rows trade places; QtDBus spends some ten thousand instructions on each entry (four
// containers of its own, and a hop to its thread with a copy of the lists), libdbus a fraction
// of that. Values of a type written here are all the export puts into an entry; any other
// makes the caller send the signal through QtDBus as before.

bool writable(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::QByteArray: return true;
    default: return false;
    }
}

bool appendString(DBusMessageIter *parent, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const char *data = utf8.constData();
    return dbus_message_iter_append_basic(parent, DBUS_TYPE_STRING, &data);
}

bool appendVariant(DBusMessageIter *parent, const QVariant &value)
{
    DBusMessageIter variant;
    bool ok = true;
    switch (value.metaType().id()) {
    case QMetaType::QString:
        ok = dbus_message_iter_open_container(parent, DBUS_TYPE_VARIANT, DBUS_TYPE_STRING_AS_STRING, &variant)
            && appendString(&variant, value.toString());
        break;
    case QMetaType::Bool: {
        const dbus_bool_t flag = value.toBool() ? TRUE : FALSE;
        ok = dbus_message_iter_open_container(parent, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant)
            && dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &flag);
        break;
    }
    case QMetaType::Int: {
        const dbus_int32_t number = value.toInt();
        ok = dbus_message_iter_open_container(parent, DBUS_TYPE_VARIANT, DBUS_TYPE_INT32_AS_STRING, &variant)
            && dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &number);
        break;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        const char *data = bytes.constData();
        DBusMessageIter array;
        ok = dbus_message_iter_open_container(parent, DBUS_TYPE_VARIANT, "ay", &variant)
            && dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE_AS_STRING, &array)
            && dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_BYTE, &data, int(bytes.size()))
            && dbus_message_iter_close_container(&variant, &array);
        break;
    }
    default: return false;
    }
    return ok && dbus_message_iter_close_container(parent, &variant);
}

// An array of (i<array of element>): each item's id, then what appendElements(item's list)
// writes into the inner array.
template <typename Item, typename Append>
bool appendById(DBusMessageIter *args, const char *itemSignature, const char *elementSignature,
                const QList<Item> &items, Append appendElements)
{
    DBusMessageIter array;
    if (!dbus_message_iter_open_container(args, DBUS_TYPE_ARRAY, itemSignature, &array))
        return false;
    for (const Item &item : items) {
        DBusMessageIter entry;
        DBusMessageIter inner;
        const dbus_int32_t id = item.id;
        if (!dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &entry)
            || !dbus_message_iter_append_basic(&entry, DBUS_TYPE_INT32, &id)
            || !dbus_message_iter_open_container(&entry, DBUS_TYPE_ARRAY, elementSignature, &inner)
            || !appendElements(&inner, item.properties) || !dbus_message_iter_close_container(&entry, &inner)
            || !dbus_message_iter_close_container(&array, &entry))
            return false;
    }
    return dbus_message_iter_close_container(args, &array);
}

bool appendUpdated(DBusMessageIter *args, const QList<DBusMenuItem> &updated)
{
    return appendById(args, "(ia{sv})", "{sv}", updated, [](DBusMessageIter *properties, const QVariantMap &map) {
        for (auto p = map.cbegin(); p != map.cend(); ++p) {
            DBusMessageIter pair;
            if (!dbus_message_iter_open_container(properties, DBUS_TYPE_DICT_ENTRY, nullptr, &pair)
                || !appendString(&pair, p.key()) || !appendVariant(&pair, p.value())
                || !dbus_message_iter_close_container(properties, &pair))
                return false;
        }
        return true;
    });
}

bool appendRemoved(DBusMessageIter *args, const QList<DBusMenuItemKeys> &removed)
{
    return appendById(args, "(ias)", DBUS_TYPE_STRING_AS_STRING, removed,
                      [](DBusMessageIter *names, const QStringList &list) {
                          return std::all_of(list.cbegin(), list.cend(),
                                             [names](const QString &name) { return appendString(names, name); });
                      });
}

} // namespace

bool DBusMenuExporter::sendPropertiesUpdated(const QDBusConnection &bus, const QString &path,
                                             const QList<DBusMenuItem> &updated,
                                             const QList<DBusMenuItemKeys> &removed)
{
    auto *connection = static_cast<DBusConnection *>(bus.internalPointer());
    if (!connection || path.isEmpty() || !bus.isConnected())
        return false;
    // Checked before any writing: a message left with open containers leaks libdbus's
    // records of them when it is dropped.
    for (const DBusMenuItem &item : updated) {
        if (!std::all_of(item.properties.cbegin(), item.properties.cend(), writable))
            return false;
    }
    const QByteArray objectPath = path.toUtf8();
    DBusMessage *message = dbus_message_new_signal(objectPath.constData(), "com.canonical.dbusmenu",
                                                   "ItemsPropertiesUpdated");
    if (!message)
        return false;
    const auto unref = qScopeGuard([message] { dbus_message_unref(message); });
    DBusMessageIter args;
    dbus_message_iter_init_append(message, &args);
    if (!appendUpdated(&args, updated) || !appendRemoved(&args, removed))
        return false;
    return dbus_connection_send(connection, message, nullptr);
}

// --- following the menu ----------------------------------------------------------------------------

DBusMenuExporter::Changes DBusMenuExporter::exportMenu()
{
    m_layoutTimer.stop();
    m_dirty = false;
    if (m_menu)
        watchMenu(m_menu);

    // The menus that changed since the last export, and those above them, are walked again;
    // the rest of the tree stands as it was.
    const bool walkAll = std::exchange(m_walkAll, false);
    m_walkMenus.clear();
    if (!walkAll) {
        for (const QMenu *changed : std::as_const(m_changedMenus)) {
            m_walkMenus.insert(changed);
            for (int at = m_nodeOfMenu.value(changed, -1); at > 0;) {
                const auto node = m_nodes.constFind(at);
                if (node == m_nodes.constEnd())
                    break;
                if (node->submenu)
                    m_walkMenus.insert(node->submenu);
                at = node->parent;
            }
        }
    }
    m_changedMenus.clear();

    Changes changes;
    m_exportedAt = m_clock.elapsed();
    for (auto it = m_changedAt.begin(); it != m_changedAt.end();)
        it = m_exportedAt - *it >= ChangedEntryGuardMs ? m_changedAt.erase(it) : std::next(it);
    m_keepLeft = m_menu && m_menu->property(InPlaceProperty).toBool();
    QSet<int> taken;
    taken.reserve(m_nodes.size() + 64); // grown entry by entry, it is rehashed a dozen times
    taken.insert(0);
    sync(0, false, RootPath, RootPath, m_menu, walkAll, changes, taken);
    std::sort(changes.parents.begin(), changes.parents.end());
    forgetChanged(changes);

    // Places that no export holds any more give their ids back.
    qsizetype held = m_nodes.size();
    for (const QHash<int, Entry> &earlier : std::as_const(m_earlier))
        held += earlier.size();
    if (m_idOfPath.size() > 2 * held + 64) {
        for (auto it = m_idOfPath.begin(); it != m_idOfPath.end();) {
            const int id = it.value();
            const bool inUse = m_nodes.contains(id)
                || std::any_of(m_earlier.cbegin(), m_earlier.cend(),
                               [id](const QHash<int, Entry> &earlier) { return earlier.contains(id); });
            if (inUse) {
                ++it;
            } else {
                m_pathOfId.remove(id);
                it = m_idOfPath.erase(it);
            }
        }
    }
    return changes;
}

void DBusMenuExporter::announce(const Changes &changes)
{
    if ((!changes.updated.isEmpty() || !changes.removed.isEmpty())
        && !sendPropertiesUpdated(m_bus, m_path, changes.updated, changes.removed))
        Q_EMIT m_adaptor->ItemsPropertiesUpdated(changes.updated, changes.removed);
    if (changes.parents.isEmpty())
        return;
    if (holdsLayout()) {
        for (int parent : changes.parents) {
            if (!m_heldParents.contains(parent))
                m_heldParents.append(parent);
        }
        if (!m_holdTimer.isActive())
            m_holdTimer.start();
        return;
    }
    // One signal, for the nearest entry that holds every entry whose children changed:
    // libdbusmenu's client fetches the whole tree at each signal, whatever entry it names.
    const auto chainOf = [this](int id) {
        QList<int> chain; // from the root down to id
        for (int at = id; at >= 0;) {
            chain.prepend(at);
            const auto node = m_nodes.constFind(at);
            at = node == m_nodes.constEnd() || at == 0 ? -1 : node->parent;
        }
        return chain;
    };
    QList<int> common = chainOf(changes.parents.first());
    for (qsizetype i = 1; i < changes.parents.size() && common.size() > 1; ++i) {
        const QList<int> chain = chainOf(changes.parents.at(i));
        qsizetype shared = 0;
        while (shared < common.size() && shared < chain.size() && common.at(shared) == chain.at(shared))
            ++shared;
        if (shared == 0) {
            common = {0};
            break;
        }
        common.resize(shared);
    }
    const int parent = common.isEmpty() ? 0 : common.last();
    Q_EMIT m_adaptor->LayoutUpdated(++m_revision, parent);
    // A panel that fetches one level at a time fetches the submenu named here: it need not
    // hear of it again when its next answer leaves it out.
    const auto node = m_nodes.constFind(parent);
    if (parent != 0 && node != m_nodes.constEnd()) {
        for (Client &client : m_clients) {
            if (client.submenus.value(node->parent, Heard::Told) == Heard::Fetched)
                client.submenus.insert(parent, Heard::Told);
        }
    }
}

bool DBusMenuExporter::layoutChangedUnder(int id, const Changes &changes) const
{
    for (int parent : changes.parents) {
        for (int at = parent; at >= 0;) {
            if (at == id)
                return true;
            const auto node = m_nodes.constFind(at);
            at = node == m_nodes.constEnd() ? -1 : node->parent;
        }
    }
    return false;
}

void DBusMenuExporter::keepBuild()
{
    // The entries of this build are remembered for two more builds, for a panel that clicks
    // one before it fetched the newer layout. A menu built anew has them moved out first,
    // with their submenus, and kept alive as long; one built in place keeps them itself.
    // Entries of a menu built in place stay where they are: only those that leave it need
    // remembering, and the export adds them as they go.
    const bool inPlace = m_menu->property(InPlaceProperty).toBool();
    QHash<int, Entry> entries;
    if (!inPlace) {
        entries.reserve(m_nodes.size());
        for (auto it = m_nodes.cbegin(); it != m_nodes.cend(); ++it) {
            if (it.key() != 0)
                entries.insert(it.key(), remembered(it->entry));
        }
    }
    m_earlier.prepend(std::move(entries));
    constexpr qsizetype KeptBuilds = 2;
    while (m_earlier.size() > KeptBuilds)
        m_earlier.removeLast();
    if (inPlace)
        return;
    auto *kept = new QMenu;
    for (QAction *action : m_menu->actions()) {
        m_menu->removeAction(action);
        if (action->parent() == m_menu)
            action->setParent(kept);
        kept->addAction(action);
    }
    m_keptEntries.prepend(kept);
    while (m_keptEntries.size() > KeptBuilds) {
        QPointer<QMenu> oldest = m_keptEntries.takeLast();
        if (oldest) {
            MenuUtility::clearMenu(oldest);
            delete oldest.data();
        }
    }
}

bool DBusMenuExporter::rebuild(bool topLevelOnly, bool sameSnapshot)
{
    if (!m_menu)
        return false;
    // The Qt menu is open on screen: its entries stay as they are until it closes.
    if (m_menu->isVisible())
        return false;
    const bool data = followsData();
    // A second build for the same snapshot is not one more build to remember: what a panel
    // fetched before the first stays usable as long as after one.
    if (data && !sameSnapshot)
        keepBuild();
    m_stale = false;
    topLevelOnly = topLevelOnly && data;
    if (topLevelOnly)
        m_menu->setProperty(TopLevelOnlyProperty, true);
    // The same signal the Qt menu raises when it opens: whoever fills it fills it now.
    Q_EMIT m_menu->aboutToShow();
    if (topLevelOnly) {
        // The builder may have answered that it built the submenus too.
        m_submenusStale = m_submenusStale || m_menu->property(TopLevelOnlyProperty).toBool();
        m_menu->setProperty(TopLevelOnlyProperty, QVariant());
    } else {
        m_submenusStale = false;
    }
    return true;
}

void DBusMenuExporter::refresh()
{
    m_rebuildTimer.stop();
    catchUp(true);
}

void DBusMenuExporter::follow()
{
    m_rebuildTimer.stop();
    if (!m_menu)
        return;
    m_menu->setProperty(FollowingProperty, true);
    const auto done = qScopeGuard([menu = m_menu] {
        if (menu)
            menu->setProperty(FollowingProperty, QVariant());
    });
    // What a panel that never says it opens the menu shows without asking: the top level.
    if (rebuild(true))
        m_dirty = true;
    exportTopLevel();
}

DBusMenuExporter::Changes DBusMenuExporter::exportTopLevel()
{
    if (!m_dirty)
        return {};
    Changes changes = exportMenu();
    // A new layout makes most panels fetch the whole tree at once: it goes out whole, so
    // that the fetch needs no second build and brings no second layout.
    if (!changes.parents.isEmpty() && m_submenusStale && rebuild(false, true)) {
        const Changes whole = exportMenu();
        changes.updated += whole.updated;
        changes.removed += whole.removed;
        for (int parent : whole.parents) {
            if (!std::binary_search(changes.parents.cbegin(), changes.parents.cend(), parent))
                changes.parents.insert(std::lower_bound(changes.parents.begin(), changes.parents.end(), parent), parent);
        }
    }
    announce(changes);
    return changes;
}

DBusMenuExporter::Changes DBusMenuExporter::catchUpOpening(int id)
{
    if (id != 0 || !followsData())
        return catchUp(needsRebuild(id == 0));
    // The root opens: what it shows is its top level, built now. Its submenus are built when
    // one of them, or anything in them, is asked for (every panel that says it opens the menu
    // says so of a submenu too, or fetches it): the opening waits for a third of the build.
    if (m_stale && rebuild(true))
        m_dirty = true;
    return exportTopLevel();
}

bool DBusMenuExporter::needsRebuild(bool opening) const
{
    // A menu that says nothing of its data is rebuilt at each opening, as the Qt menu is.
    return followsData() ? m_stale || m_submenusStale : opening;
}

bool DBusMenuExporter::belowTopLevel(int id) const
{
    const auto node = m_nodes.constFind(id);
    return node != m_nodes.constEnd() && node->parent > 0;
}

DBusMenuExporter::Changes DBusMenuExporter::catchUp(bool rebuildFirst)
{
    if (rebuildFirst && rebuild())
        m_dirty = true;
    if (!m_dirty)
        return {};
    Changes changes = exportMenu();
    announce(changes);
    return changes;
}

void DBusMenuExporter::noteClient(bool opening)
{
    if (!calledFromDBus())
        return;
    const QString service = message().service();
    if (service.isEmpty())
        return;
    auto it = m_clients.find(service);
    if (it == m_clients.end()) {
        Client client;
        if (isKnownAnnouncingShell(m_bus, service))
            client.openings = 2;
        it = m_clients.insert(service, client);
        m_clientWatcher->addWatchedService(service);
    }
    if (!opening)
        return;
    const qint64 now = m_clock.elapsed();
    if (it->lastOpeningMs < 0 || now - it->lastOpeningMs > SameOpeningMs)
        ++it->openings;
    it->lastOpeningMs = now;
}

void DBusMenuExporter::noteAnswer(QHash<int, Heard> &submenus, int id, int depth)
{
    const auto node = m_nodes.constFind(id);
    if (node == m_nodes.constEnd() || node->children.isEmpty())
        return;
    if (depth > 0) {
        submenus.insert(id, Heard::Fetched);
        for (int child : node->children)
            noteAnswer(submenus, child, depth - 1);
        return;
    }
    // The answer stops at this submenu: the panel has its entry, not what is in it.
    const auto heard = submenus.constFind(id);
    if (heard == submenus.constEnd()) {
        submenus.insert(id, Heard::Told);
        if (!m_announcements.contains(id))
            m_announcements.append(id);
        if (!m_announceTimer.isActive())
            m_announceTimer.start();
    } else if (*heard == Heard::Fetched) {
        // What the panel has of it is current; a submenu further down may not be.
        for (int child : node->children)
            noteAnswer(submenus, child, 0);
    }
}

void DBusMenuExporter::forgetChanged(const Changes &changes)
{
    // What a panel fetched of a submenu whose entries changed is old, and an id that left
    // the menu may come back as an empty window of the panel: either is new again.
    for (Client &client : m_clients) {
        for (auto it = client.submenus.begin(); it != client.submenus.end();) {
            if (!m_nodes.contains(it.key())
                || std::binary_search(changes.parents.cbegin(), changes.parents.cend(), it.key()))
                it = client.submenus.erase(it);
            else
                ++it;
        }
    }
}

DBusMenuExporter::Client *DBusMenuExporter::caller()
{
    if (!calledFromDBus())
        return nullptr;
    const auto it = m_clients.find(message().service());
    return it == m_clients.end() ? nullptr : &*it;
}

bool DBusMenuExporter::holdsLayout() const
{
    return std::any_of(m_clients.cbegin(), m_clients.cend(),
                       [](const Client &client) { return client.wholeTree && !client.openSubmenus.isEmpty(); });
}

void DBusMenuExporter::noteSubmenu(int id, bool open)
{
    Client *client = caller();
    if (!client)
        return;
    Entry entry;
    if (id == 0)
        client->openSubmenus.clear(); // the menu opens anew, or closes with all it held open
    else if (!open)
        client->openSubmenus.remove(id);
    else if (lookUp(id, entry))
        client->openSubmenus.insert(id);
    releaseLayout();
}

void DBusMenuExporter::releaseLayout()
{
    if (m_heldParents.isEmpty() || holdsLayout())
        return;
    m_holdTimer.stop();
    Changes held;
    for (int parent : std::as_const(m_heldParents)) {
        // One that left the menu went with an entry above it, which is held as well.
        if (m_nodes.contains(parent))
            held.parents.append(parent);
    }
    m_heldParents.clear();
    if (held.parents.isEmpty())
        held.parents.append(0);
    std::sort(held.parents.begin(), held.parents.end());
    announce(held);
}

bool DBusMenuExporter::unknownId(int id)
{
    if (calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No menu entry with id %1").arg(id));
    return false;
}

// --- the calls -----------------------------------------------------------------------------------

bool DBusMenuExporter::answerLayout(int parentId, int recursionDepth, const QStringList &propertyNames)
{
    noteClient(false);
    // A panel that fetches a submenu shows it next.
    catchUp(followsData() && (m_submenusStale || (parentId == 0 && m_stale)));
    if (!m_nodes.contains(parentId))
        return unknownId(parentId);
    m_layoutNames = propertyNames;
    // The panel now has what stands at every place of the tree.
    if (parentId == 0 && recursionDepth < 0)
        m_changedAt.clear();
    // Only a panel that asks for less than the whole tree can be missing submenus.
    if (Client *client = caller()) {
        if (recursionDepth > 0)
            noteAnswer(client->submenus, parentId, recursionDepth);
        else if (recursionDepth < 0 && parentId == 0)
            client->wholeTree = true;
    }
    return true;
}

uint DBusMenuExporter::getLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                 DBusMenuLayoutItem &layout)
{
    if (answerLayout(parentId, recursionDepth, propertyNames))
        layout = layoutOf(parentId, recursionDepth, propertyNames);
    return m_revision;
}

uint DBusMenuExporter::getLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                 DBusMenuLayoutReply &layout)
{
    // QtDBus writes the answer as soon as this returns, before any other call can change the
    // tree or the names asked for.
    if (answerLayout(parentId, recursionDepth, propertyNames))
        layout = DBusMenuLayoutReply{this, parentId, recursionDepth};
    return m_revision;
}

QList<DBusMenuItem> DBusMenuExporter::getGroupProperties(const QList<int> &ids, const QStringList &propertyNames)
{
    noteClient(false);
    catchUp(m_submenusStale && std::any_of(ids.cbegin(), ids.cend(), [this](int id) { return belowTopLevel(id); }));
    QList<DBusMenuItem> items;
    items.reserve(ids.size());
    for (int id : ids) {
        const auto found = m_nodes.constFind(id);
        if (found == m_nodes.constEnd())
            continue; // entries of an older layout are simply gone
        items.append(DBusMenuItem{id, filtered(found->properties, propertyNames)});
        m_changedAt.remove(id);
    }
    return items;
}

QDBusVariant DBusMenuExporter::getProperty(int id, const QString &name)
{
    noteClient(false);
    catchUp(m_submenusStale && belowTopLevel(id));
    const auto found = m_nodes.constFind(id);
    if (found == m_nodes.constEnd()) {
        unknownId(id);
        return QDBusVariant(QVariant(QString()));
    }
    QVariant value = found->properties.value(name);
    if (!value.isValid())
        value = defaultOf(name);
    return QDBusVariant(value.isValid() ? value : QVariant(QString()));
}

void DBusMenuExporter::event(int id, const QString &eventId, const QDBusVariant &, uint)
{
    const bool opened = eventId == QLatin1String("opened");
    noteClient(opened && id == 0);
    if (opened || eventId == QLatin1String("closed"))
        noteSubmenu(id, opened);
    catchUp(false);
    Entry entry;
    if (!lookUp(id, entry)) {
        unknownId(id);
        return;
    }
    if (opened) {
        // Hosts that send no AboutToShow still say "opened".
        catchUpOpening(id);
        return;
    }
    if (eventId != QLatin1String("clicked"))
        return;
    if (changedJustNow(id)) {
        if (calledFromDBus()) {
            sendErrorReply(QDBusError::Failed,
                           QStringLiteral("Menu entry %1 shows another process since just now; not run").arg(id));
        }
        return;
    }
    // After the reply: what the entry does may open a dialog, and the panel waits for it.
    QTimer::singleShot(0, this, [this, id, entry] {
        switch (entry.kind) {
        case Kind::Action:
            if (entry.action && !entry.action->menu() && entry.action->isEnabled() && !entry.action->isSeparator()) {
                trigger(entry.action);
                // What the entry did may show in the menu (a check mark, a choice).
                markStale();
            }
            break;
        case Kind::WidthChoice:
            if (m_widthSetter) {
                m_widthSetter(static_cast<float>(entry.width));
                markDirty(); // the check mark moved
            }
            break;
        case Kind::Text: {
            // The text stands in the entry's submenu, which an opening of the root leaves as it
            // was: the window shows the last sample, built now.
            Entry shown = entry;
            if (m_submenusStale) {
                catchUp(true);
                if (!lookUp(id, shown) || shown.kind != Kind::Text)
                    shown = entry;
            }
            if (shown.action) {
                if (const QAction *text = textEntryOf(shown.action))
                    showText(MenuNodes::plainText(shown.action->text()), MenuNodes::viewText(text));
            }
            break;
        }
        case Kind::Root:
        case Kind::Width: break;
        }
    });
}

QList<int> DBusMenuExporter::eventGroup(const QList<DBusMenuEvent> &events)
{
    QList<int> idErrors;
    for (const DBusMenuEvent &e : events) {
        Entry entry;
        if (!lookUp(e.id, entry) || (e.eventId == QLatin1String("clicked") && changedJustNow(e.id))) {
            idErrors.append(e.id);
            continue;
        }
        event(e.id, e.eventId, e.data, e.timestamp);
    }
    if (!events.isEmpty() && idErrors.size() == events.size() && calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No menu entry with any of the ids given"));
    return idErrors;
}

bool DBusMenuExporter::aboutToShow(int id)
{
    noteClient(id == 0);
    noteSubmenu(id, true);
    const Changes pending = catchUp(false);
    Entry entry;
    if (!lookUp(id, entry))
        return unknownId(id);
    // A submenu of a menu that is not built whole may be filled as it opens.
    if (!followsData() && id != 0 && entry.action && entry.action->menu())
        Q_EMIT entry.action->menu()->aboutToShow();
    const Changes changes = catchUpOpening(id);
    // A true answer makes GNOME's extension fetch the layout, as a LayoutUpdated would.
    if (holdsLayout())
        return false;
    return layoutChangedUnder(id, pending) || layoutChangedUnder(id, changes);
}

QList<int> DBusMenuExporter::aboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
{
    noteClient(ids.contains(0));
    const Changes pending = catchUp(false);
    const bool rootOnly = !ids.isEmpty() && std::all_of(ids.cbegin(), ids.cend(), [](int id) { return id == 0; });
    const Changes changes = rootOnly ? catchUpOpening(0) : catchUp(needsRebuild(ids.contains(0)));
    QList<int> updatesNeeded;
    for (int id : ids) {
        Entry entry;
        if (!lookUp(id, entry))
            idErrors.append(id);
        else if (layoutChangedUnder(id, pending) || layoutChangedUnder(id, changes))
            updatesNeeded.append(id);
    }
    return updatesNeeded;
}

void DBusMenuExporter::requestActivation(uint timestamp)
{
    Q_EMIT m_adaptor->ItemActivationRequested(0, timestamp);
}

// --- changes of the menu ---------------------------------------------------------------------------

void DBusMenuExporter::watchMenu(QMenu *menu)
{
    if (!menu || m_watched.contains(menu))
        return;
    m_watched.insert(menu);
    menu->installEventFilter(this);
    connect(menu, &QObject::destroyed, this, [this, menu] {
        m_watched.remove(menu);
        m_changedMenus.remove(menu);
        // Another menu may come at the same address: the entry no longer has this one.
        const auto holder = m_nodeOfMenu.constFind(menu);
        if (holder != m_nodeOfMenu.constEnd()) {
            const auto node = m_nodes.find(*holder);
            if (node != m_nodes.end() && node->submenu == menu)
                node->submenu = nullptr;
            m_nodeOfMenu.erase(holder);
        }
    });
    for (QAction *action : menu->actions())
        watchMenu(action->menu());
}

bool DBusMenuExporter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
    case QEvent::ActionChanged: {
        QAction *action = static_cast<QActionEvent *>(event)->action();
        if (action) {
            forget(action);
            if (event->type() == QEvent::ActionAdded)
                watchMenu(action->menu());
        }
        auto *menu = qobject_cast<QMenu *>(watched);
        // What a submenu holds decides what its entry is (a text view's holder).
        if (menu && event->type() != QEvent::ActionChanged)
            forget(menu->menuAction());
        markChanged(menu);
        break;
    }
    case QEvent::DynamicPropertyChange:
        if (watched == m_menu
            && static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == DataVersionProperty)
            markStale();
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void DBusMenuExporter::markDirty()
{
    m_walkAll = true;
    m_dirty = true;
    if (!m_layoutTimer.isActive())
        m_layoutTimer.start();
}

void DBusMenuExporter::markChanged(const QMenu *menu)
{
    // The walk goes down to this menu and through its entries; a menu the export does not
    // hold (one that left it) is not walked.
    if (menu)
        m_changedMenus.insert(menu);
    else
        m_walkAll = true;
    m_dirty = true;
    if (!m_layoutTimer.isActive())
        m_layoutTimer.start();
}

void DBusMenuExporter::markStale()
{
    m_stale = true;
    // A panel that does not say when it opens the menu shows what it has: keep that current.
    if (followsEveryChange() && !m_rebuildTimer.isActive())
        m_rebuildTimer.start();
}

// --- what entries do ---------------------------------------------------------------------------------

bool DBusMenuExporter::changedJustNow(int id) const
{
    const auto found = m_changedAt.constFind(id);
    return found != m_changedAt.constEnd() && m_clock.elapsed() - *found < ChangedEntryGuardMs;
}

void DBusMenuExporter::trigger(QAction *action)
{
    // Qt raises the root menu's triggered() for entries of submenus only when they were
    // opened from it; here nothing was opened, so the root hears of it from us.
    const QPointer<QAction> guard(action);
    const QPointer<QMenu> root(m_menu);
    bool reached = false;
    QMetaObject::Connection seen;
    if (root)
        seen = connect(root, &QMenu::triggered, this, [&reached, action](QAction *triggered) {
            if (triggered == action)
                reached = true;
        });
    action->trigger();
    disconnect(seen);
    if (!reached && guard && root)
        Q_EMIT root->triggered(action);
}

void DBusMenuExporter::showText(const QString &title, const QString &text)
{
    if (!m_textWindow) {
        auto *window = new QPlainTextEdit;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setReadOnly(true);
        window->resize(630, 361);
        m_textWindow = window;
    }
    m_textWindow->setWindowTitle(title);
    m_textWindow->setPlainText(text);
    m_textWindow->show();
    m_textWindow->raise();
    m_textWindow->activateWindow();
}
