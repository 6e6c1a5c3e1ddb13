#include "DBusMenuExporter.h"

#include "LocalizedString.h"
#include "MenuUtility.h"

#include <QAction>
#include <QActionEvent>
#include <QBuffer>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>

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

// The text view an entry stands for: the entry's own widget, or the only view of its submenu.
QPlainTextEdit *textViewOf(QAction *action)
{
    if (auto *widgetAction = qobject_cast<QWidgetAction *>(action))
        return qobject_cast<QPlainTextEdit *>(widgetAction->defaultWidget());
    const QMenu *submenu = action->menu();
    if (!submenu)
        return nullptr;
    const QList<QAction *> entries = submenu->actions();
    if (entries.size() != 1)
        return nullptr;
    auto *widgetAction = qobject_cast<QWidgetAction *>(entries.first());
    return widgetAction ? qobject_cast<QPlainTextEdit *>(widgetAction->defaultWidget()) : nullptr;
}

// Qt's text without its mnemonic marks, for a window title.
QString plainText(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

QVariantMap filtered(QVariantMap properties, const QStringList &names)
{
    if (names.isEmpty())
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

DBusMenuExporter::DBusMenuExporter(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    registerTypes();
    m_adaptor = new DBusMenuAdaptor(this);
    // Many changes arrive together while a menu is rebuilt; panels hear of them once.
    m_layoutTimer.setSingleShot(true);
    m_layoutTimer.setInterval(0);
    connect(&m_layoutTimer, &QTimer::timeout, this, [this] { flushLayout(); });
}

DBusMenuExporter::~DBusMenuExporter()
{
    if (!m_path.isEmpty())
        m_bus.unregisterObject(m_path);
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
    markDirty();
}

QString DBusMenuExporter::labelFor(const QString &qtText)
{
    QString label;
    label.reserve(qtText.size());
    for (qsizetype i = 0; i < qtText.size(); ++i) {
        const QChar c = qtText.at(i);
        if (c == u'_') {
            label += QStringLiteral("__");
        } else if (c == u'&' && i + 1 < qtText.size()) {
            if (qtText.at(i + 1) == u'&') {
                label += u'&';
                ++i;
            } else {
                label += u'_';
            }
        } else {
            label += c;
        }
    }
    return label;
}

// --- the entry table ---------------------------------------------------------------------------

int DBusMenuExporter::idFor(QAction *action)
{
    const auto found = m_ids.constFind(action);
    if (found != m_ids.constEnd())
        return *found;
    const int id = m_nextId++;
    m_ids.insert(action, id);
    Entry entry;
    entry.action = action;
    m_entries.insert(id, entry);
    // The pointer is only a key here: the entry goes before its memory can be reused.
    connect(action, &QObject::destroyed, this, [this, action] {
        const auto it = m_ids.find(action);
        if (it == m_ids.end())
            return;
        m_entries.remove(*it);
        m_ids.erase(it);
    });
    return id;
}

int DBusMenuExporter::widthChoiceId(int width)
{
    const auto found = m_widthIds.constFind(width);
    if (found != m_widthIds.constEnd())
        return *found;
    const int id = m_nextId++;
    m_widthIds.insert(width, id);
    Entry entry;
    entry.kind = Kind::WidthChoice;
    entry.width = width;
    m_entries.insert(id, entry);
    return id;
}

DBusMenuExporter::Kind DBusMenuExporter::kindOf(QAction *action) const
{
    if (textViewOf(action))
        return Kind::Text;
    if (qobject_cast<QWidgetAction *>(action) && MenuUtility::actionOf(action) == QLatin1String("dummy"))
        return Kind::Width;
    return Kind::Action;
}

bool DBusMenuExporter::lookUp(int id, Entry &entry) const
{
    if (id == 0) {
        entry = Entry();
        entry.kind = Kind::Root;
        return true;
    }
    const auto found = m_entries.constFind(id);
    if (found == m_entries.constEnd())
        return false;
    entry = *found;
    if (entry.kind == Kind::WidthChoice)
        return true;
    if (!entry.action)
        return false;
    entry.kind = kindOf(entry.action);
    return true;
}

QList<int> DBusMenuExporter::childIds(int, const Entry &entry)
{
    QList<int> ids;
    const QMenu *menu = nullptr;
    switch (entry.kind) {
    case Kind::Root: menu = m_menu; break;
    case Kind::Action: menu = entry.action->menu(); break;
    case Kind::Width: {
        QList<int> widths = widthChoices();
        const int current = m_widthGetter ? static_cast<int>(std::lround(m_widthGetter())) : 0;
        if (current > 0 && !widths.contains(current)) {
            widths.append(current);
            std::sort(widths.begin(), widths.end());
        }
        for (int width : std::as_const(widths))
            ids.append(widthChoiceId(width));
        return ids;
    }
    case Kind::WidthChoice:
    case Kind::Text: return ids;
    }
    if (!menu)
        return ids;
    for (QAction *action : menu->actions())
        ids.append(idFor(action));
    return ids;
}

QByteArray DBusMenuExporter::iconData(const QIcon &icon) const
{
    const qint64 key = icon.cacheKey();
    const auto found = m_iconCache.constFind(key);
    if (found != m_iconCache.constEnd())
        return *found;
    QByteArray png;
    const QPixmap pixmap = icon.pixmap(QSize(IconSize, IconSize));
    if (!pixmap.isNull()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        pixmap.save(&buffer, "PNG");
    }
    // Every rebuild makes new icons; keep the cache from growing without end.
    if (m_iconCache.size() >= IconCacheLimit)
        m_iconCache.clear();
    m_iconCache.insert(key, png);
    return png;
}

QVariantMap DBusMenuExporter::propertiesOf(int, const Entry &entry) const
{
    QVariantMap properties;
    switch (entry.kind) {
    case Kind::Root:
        properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        return properties;
    case Kind::WidthChoice: {
        const int current = m_widthGetter ? static_cast<int>(std::lround(m_widthGetter())) : 0;
        properties.insert(QStringLiteral("label"), QString::number(entry.width));
        properties.insert(QStringLiteral("enabled"), bool(m_widthSetter));
        properties.insert(QStringLiteral("visible"), true);
        properties.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
        properties.insert(QStringLiteral("toggle-state"), current == entry.width ? 1 : 0);
        return properties;
    }
    case Kind::Action:
    case Kind::Width:
    case Kind::Text: break;
    }

    const QAction *action = entry.action;
    properties.insert(QStringLiteral("visible"), action->isVisible());
    if (action->isSeparator()) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
        return properties;
    }
    properties.insert(QStringLiteral("enabled"), action->isEnabled());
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

DBusMenuLayoutItem DBusMenuExporter::layoutOf(int id, const Entry &entry, int depth, const QStringList &names)
{
    DBusMenuLayoutItem item;
    item.id = id;
    item.properties = filtered(propertiesOf(id, entry), names);
    if (entry.kind == Kind::Root)
        watchMenu(m_menu);
    else if (entry.kind == Kind::Action && entry.action->menu())
        watchMenu(entry.action->menu());
    if (depth == 0)
        return item;
    const int below = depth < 0 ? -1 : depth - 1;
    for (int childId : childIds(id, entry)) {
        Entry child;
        if (lookUp(childId, child))
            item.children.append(layoutOf(childId, child, below, names));
    }
    return item;
}

bool DBusMenuExporter::unknownId(int id)
{
    if (calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No menu entry with id %1").arg(id));
    return false;
}

// --- the calls -----------------------------------------------------------------------------------

uint DBusMenuExporter::getLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                 DBusMenuLayoutItem &layout)
{
    Entry entry;
    if (!lookUp(parentId, entry)) {
        unknownId(parentId);
        return m_revision;
    }
    layout = layoutOf(parentId, entry, recursionDepth, propertyNames);
    return m_revision;
}

QList<DBusMenuItem> DBusMenuExporter::getGroupProperties(const QList<int> &ids, const QStringList &propertyNames)
{
    QList<DBusMenuItem> items;
    for (int id : ids) {
        Entry entry;
        if (!lookUp(id, entry))
            continue; // entries of an older layout are simply gone
        items.append(DBusMenuItem{id, filtered(propertiesOf(id, entry), propertyNames)});
    }
    return items;
}

QDBusVariant DBusMenuExporter::getProperty(int id, const QString &name)
{
    Entry entry;
    if (!lookUp(id, entry)) {
        unknownId(id);
        return QDBusVariant(QVariant(QString()));
    }
    const QVariant value = propertiesOf(id, entry).value(name);
    return QDBusVariant(value.isValid() ? value : QVariant(QString()));
}

void DBusMenuExporter::event(int id, const QString &eventId, const QDBusVariant &, uint)
{
    Entry entry;
    if (!lookUp(id, entry)) {
        unknownId(id);
        return;
    }
    if (eventId != QLatin1String("clicked"))
        return;
    // After the reply: what the entry does may open a dialog, and the panel waits for it.
    QTimer::singleShot(0, this, [this, entry] {
        switch (entry.kind) {
        case Kind::Action:
            if (entry.action && !entry.action->menu() && entry.action->isEnabled() && !entry.action->isSeparator())
                trigger(entry.action);
            break;
        case Kind::WidthChoice:
            if (m_widthSetter) {
                m_widthSetter(static_cast<float>(entry.width));
                markDirty(); // the check mark moved
            }
            break;
        case Kind::Text:
            if (entry.action) {
                if (QPlainTextEdit *view = textViewOf(entry.action))
                    showText(plainText(entry.action->text()), view->toPlainText());
            }
            break;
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
        if (!lookUp(e.id, entry)) {
            idErrors.append(e.id);
            continue;
        }
        event(e.id, e.eventId, e.data, e.timestamp);
    }
    return idErrors;
}

bool DBusMenuExporter::aboutToShow(int id)
{
    Entry entry;
    if (!lookUp(id, entry))
        return unknownId(id);
    // The same signal the Qt menu raises when it opens: whoever fills it fills it now.
    if (entry.kind == Kind::Root && m_menu)
        Q_EMIT m_menu->aboutToShow();
    else if (entry.kind == Kind::Action && entry.action->menu())
        Q_EMIT entry.action->menu()->aboutToShow();
    return flushLayout();
}

QList<int> DBusMenuExporter::aboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
{
    QList<int> known;
    for (int id : ids) {
        Entry entry;
        if (!lookUp(id, entry)) {
            idErrors.append(id);
            continue;
        }
        known.append(id);
        if (entry.kind == Kind::Root && m_menu)
            Q_EMIT m_menu->aboutToShow();
        else if (entry.kind == Kind::Action && entry.action->menu())
            Q_EMIT entry.action->menu()->aboutToShow();
    }
    return flushLayout() ? known : QList<int>();
}

// --- following the menu ----------------------------------------------------------------------------

void DBusMenuExporter::watchMenu(QMenu *menu)
{
    if (!menu || m_watched.contains(menu))
        return;
    m_watched.insert(menu);
    menu->installEventFilter(this);
    connect(menu, &QObject::destroyed, this, [this, menu] { m_watched.remove(menu); });
    for (QAction *action : menu->actions())
        watchMenu(action->menu());
}

bool DBusMenuExporter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ActionAdded:
        if (auto *added = static_cast<QActionEvent *>(event)->action())
            watchMenu(added->menu());
        markDirty();
        break;
    case QEvent::ActionRemoved:
    case QEvent::ActionChanged: markDirty(); break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void DBusMenuExporter::markDirty()
{
    m_dirty = true;
    if (!m_layoutTimer.isActive())
        m_layoutTimer.start();
}

bool DBusMenuExporter::flushLayout()
{
    m_layoutTimer.stop();
    if (!m_dirty)
        return false;
    m_dirty = false;
    ++m_revision;
    Q_EMIT m_adaptor->LayoutUpdated(m_revision, 0);
    return true;
}

// --- what entries do ---------------------------------------------------------------------------------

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
