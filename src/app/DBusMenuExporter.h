#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <QPlainTextEdit>

#include "MenuEntry.h"

class QAction;
class QDBusServiceWatcher;
class QMenu;
class DBusMenuAdaptor;

// One entry of an exported menu with the entries below it: (ia{sv}av).
struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

class DBusMenuExporter;

// GetLayout's answer as it goes on the bus, (ia{sv}av) like DBusMenuLayoutItem: written
// straight from the exporter's tree, entry by entry, with no copy of the tree in between.
// It names an entry of the exporter and only stands for it while the answer is written.
struct DBusMenuLayoutReply {
    const DBusMenuExporter *exporter = nullptr;
    int id = 0;
    int depth = 0; // levels below id; -1: all
};

// One entry's properties: (ia{sv}).
struct DBusMenuItem {
    int id = 0;
    QVariantMap properties;
};

// Names of properties an entry no longer has: (ias).
struct DBusMenuItemKeys {
    int id = 0;
    QStringList properties;
};

// One event of EventGroup: (isvu).
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

Q_DECLARE_METATYPE(DBusMenuLayoutItem)
Q_DECLARE_METATYPE(DBusMenuLayoutReply)
Q_DECLARE_METATYPE(DBusMenuItem)
Q_DECLARE_METATYPE(DBusMenuItemKeys)
Q_DECLARE_METATYPE(DBusMenuEvent)

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayoutItem &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayoutItem &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayoutReply &reply);
// Reads the tree and keeps only the root's id: a reply is only ever written.
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayoutReply &reply);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItem &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItem &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemKeys &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemKeys &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuEvent &event);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuEvent &event);

// Exports a QMenu tree as com.canonical.dbusmenu, for panels that draw menus themselves.
// The tree is walked into an export of its own: every entry gets an id derived from its
// place (the keys of the entries above it and its own: action, tag, and the name its text
// starts with, or its submenu's own title, such as a graph key), so the same entry keeps its
// id across rebuilds. The rows of a ranked list (processes, programs' traffic) are known by
// their rank instead: they change order at nearly every snapshot, and a new order told as new
// properties costs a panel far less than a new layout, after which most panels fetch the
// whole tree again. A click on a row that another process took over just before is refused
// (see m_changedAt), so no action reaches a process the user did not see there.
// After each walk the export is compared with the last one, and panels hear only what
// changed: changed properties, and a new layout only for the entries whose children were
// added, removed or moved. What an entry exports is kept until Qt says the entry changed, so
// a walk over entries that did not change is cheap.
//
// A menu that is built at every opening from data that changes (the status menu) says so
// by setting DataVersionProperty to a new value whenever its data did. Such a menu
// is rebuilt before a panel shows it (AboutToShow, the "opened" event, GetLayout of the
// root) when its data changed since the last build, and at once after each change while a
// panel that does not say when it opens the menu is connected. The entries of the last two
// builds are kept, so a click on an entry the panel fetched before a rebuild still acts.
// Such a panel shows the top level as it has it, and asks before it shows a submenu
// (AboutToShow or "opened" of the submenu, GetLayout): after a change, only the top level is
// rebuilt (TopLevelOnlyProperty), and the submenus when a panel asks for one of them.
// Entries that hold a view have no form there and become plain ones: the width view a
// submenu of widths, a text view an entry that opens the text in a window.
//
// A panel that fetches the layout one level at a time (Plasma) makes a submenu's window
// from its entry alone and fills it only after it opened, so the first opening is sized
// and placed as if it were empty. Each submenu that an answer to such a panel leaves out
// is named once in a LayoutUpdated of its own, after the answer, and the panel fetches it
// before anyone opens it; a submenu whose entries changed, or that left and came back, is
// new again. Panels that fetch the whole tree hear nothing of this.
//
// GNOME Shell's extension fetches the whole tree at each LayoutUpdated and makes every
// submenu entry anew, which folds the submenu that is open. While such a panel has a
// submenu open, a new layout is held back (changed properties still go out) and sent when
// it closes.
// Calls arrive through the adaptor; QtDBus gives their context to the adaptor's parent.
class DBusMenuExporter final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_DISABLE_COPY(DBusMenuExporter)

public:
    static constexpr char DataVersionProperty[] = "corvaneDataVersion";
    // Set (true) on such a menu when its builder brings it up to date in place rather than
    // anew: entries that stay keep their objects, and the builder keeps the ones that left
    // alive for two more builds. Its entries are then not moved aside before a rebuild.
    static constexpr char InPlaceProperty[] = "corvaneUpdatedInPlace";
    // Set (true) on such a menu while its builder is asked for the top level alone: entries
    // that stay may keep their submenus as they are. A builder that builds every submenu
    // anyway sets it false; left true, the submenus are rebuilt before a panel sees one.
    static constexpr char TopLevelOnlyProperty[] = "corvaneTopLevelOnly";
    // Set (true) on such a menu while it is built only to keep a panel's copy current, with no
    // one looking at it: what only shows once someone looks (a process's program, which may
    // take a run of ps to find) need not be looked up then.
    static constexpr char FollowingProperty[] = "corvaneFollowing";

    explicit DBusMenuExporter(QDBusConnection bus, QObject *parent = nullptr);
    ~DBusMenuExporter() override;

    // Registers the menu object at path on the bus; false when the bus refused it.
    bool registerObject(const QString &path);
    void setMenu(QMenu *menu);
    QMenu *menu() const { return m_menu; }

    // How the width entries read and set the item's width (the controller's setItemWidth,
    // so the setting is kept). Without a setter the width entries show, disabled.
    void setWidthSetter(std::function<void(float)> setter) { m_widthSetter = std::move(setter); }
    void setWidthGetter(std::function<float()> getter) { m_widthGetter = std::move(getter); }
    // The width changed elsewhere: the width choices' check marks follow.
    void widthChanged() { markDirty(); }
    // The widths offered; the current width joins them when it is not one of them.
    static QList<int> widthChoices() { return {40, 60, 80, 100, 120, 160, 200}; }

    uint revision() const { return m_revision; }
    // The window a text entry opened, or null.
    QPlainTextEdit *textWindow() const { return m_textWindow; }

    // "label" text for a Qt entry text: Qt's && becomes &, its mnemonic &X becomes _X, a
    // literal _ becomes __.
    static QString labelFor(const QString &qtText);
    // The part of an entry's text that names it (MenuNodes::nameOf): "Network In: 1.5KB/sec"
    // -> "Network In".
    static QString nameOf(const QString &qtText);

    // Rebuilds a menu that follows data (see DataVersionProperty) and exports it at once;
    // panels hear of what changed.
    void refresh();
    // True while a panel is connected that has not shown that it says when it opens the
    // menu; the export then follows every change of the menu's data.
    bool followsEveryChange() const;
    // For tests: ids are taken below limit, so that collisions can be forced.
    void setIdLimit(int limit) { m_idLimit = limit; }

    // The com.canonical.dbusmenu calls. GetLayout answers on the bus with the reply form;
    // getLayout with a tree of copies is the same answer for callers in the process.
    uint getLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                   DBusMenuLayoutItem &layout);
    uint getLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                   DBusMenuLayoutReply &layout);
    QList<DBusMenuItem> getGroupProperties(const QList<int> &ids, const QStringList &propertyNames);
    QDBusVariant getProperty(int id, const QString &name);
    // The D-Bus call named Event; QObject's event handler stays reachable beside it.
    using QObject::event;
    void event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp);
    QList<int> eventGroup(const QList<DBusMenuEvent> &events);
    bool aboutToShow(int id);
    QList<int> aboutToShowGroup(const QList<int> &ids, QList<int> &idErrors);
    // Asks the panels that show this menu to open it (ItemActivationRequested of the root).
    void requestActivation(uint timestamp = 0);

    // ItemsPropertiesUpdated straight through libdbus on bus; false when it was not sent
    // (no connection, or a value of a type it does not write), for the caller to send it the
    // usual way.
    static bool sendPropertiesUpdated(const QDBusConnection &bus, const QString &path,
                                      const QList<DBusMenuItem> &updated, const QList<DBusMenuItemKeys> &removed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Kind { Root, Action, Width, WidthChoice, Text };
    struct Entry {
        Kind kind = Kind::Action;
        QPointer<QAction> action;
        int width = 0; // Kind::WidthChoice
        // Of an entry of a build before: what it did then. An entry that another row has
        // taken over since does something else, and is not run for a click aimed at it.
        std::optional<MenuEntry> meaning;
    };
    struct Node {
        Entry entry;
        int parent = -1;
        QVariantMap properties;
        QList<int> children;
        // What stands at this place, beyond the place itself: a ranked row's process.
        quint64 identity = 0;
        const QMenu *submenu = nullptr; // the entry's submenu, walked into
    };
    using Export = QHash<int, Node>;
    // What a panel that fetches one level at a time has of a submenu.
    enum class Heard { Told, Fetched };
    // A panel that called us, by its unique bus name.
    struct Client {
        int openings = 0;
        qint64 lastOpeningMs = -1;
        QHash<int, Heard> submenus; // only those of the current export
        bool wholeTree = false;     // it asked for the whole tree
        QSet<int> openSubmenus;
    };
    // What an entry shows and the key of its place, until it changes.
    struct Cached {
        QPointer<QAction> guard;
        Kind kind = Kind::Action;
        quint64 key = 0;      // its place among its siblings
        quint64 identity = 0; // the key with what a ranked row shows (its submenu's title)
        QVariantMap properties;
    };
    // What a walk found to tell the panels.
    struct Changes {
        QList<DBusMenuItem> updated;
        QList<DBusMenuItemKeys> removed;
        QList<int> parents; // entries whose children changed
    };

    bool lookUp(int id, Entry &entry) const;
    static Entry remembered(Entry entry);
    Kind kindOf(QAction *action) const;
    int idFor(quint64 pathHash, QSet<int> &taken);
    const Cached &cachedOf(QAction *action);
    void forget(QAction *action);
    // The export brought up to date in place, with what changed: sync walks a menu's entries
    // (and the submenus that changed, or all with walkAll), place puts one entry at its id,
    // setChildren gives an entry its children and lets go of the ones that left.
    void sync(int id, bool isNew, quint64 pathHash, quint64 identityHash, const QMenu *menu, bool walkAll,
              Changes &changes, QSet<int> &taken);
    void syncWidths(int id, bool isNew, quint64 pathHash, Changes &changes, QSet<int> &taken);
    bool place(int id, Node node, Changes &changes);
    void setChildren(int id, QList<int> children, bool isNew, Changes &changes);
    void removeSubtree(int id);
    QVariantMap propertiesOf(const Entry &entry) const;
    QByteArray iconData(const QIcon &icon) const;
    DBusMenuLayoutItem layoutOf(int id, int depth, const QStringList &names) const;
    friend QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayoutReply &reply);
    // Writes an entry and depth levels below it, with the properties the last GetLayout asked for.
    void writeLayout(QDBusArgument &argument, int id, int depth) const;
    bool answerLayout(int parentId, int recursionDepth, const QStringList &propertyNames);
    Changes exportMenu();
    void announce(const Changes &changes);
    bool rebuild(bool topLevelOnly = false, bool sameSnapshot = false);
    void follow();
    bool needsRebuild(bool opening) const;
    bool belowTopLevel(int id) const;
    Changes catchUp(bool rebuildFirst);
    // An opening of entry id, as a panel says it: what it shows is built and exported.
    Changes catchUpOpening(int id);
    // Exports what a build of the top level changed, with the submenus built too when the
    // layout changed.
    Changes exportTopLevel();
    bool layoutChangedUnder(int id, const Changes &changes) const;
    bool followsData() const;
    void keepBuild();
    void watchMenu(QMenu *menu);
    void markDirty();
    void markChanged(const QMenu *menu);
    void markStale();
    void noteClient(bool opening);
    void noteAnswer(QHash<int, Heard> &submenus, int id, int depth);
    void forgetChanged(const Changes &changes);
    Client *caller();
    bool holdsLayout() const;
    void noteSubmenu(int id, bool open);
    void releaseLayout();
    void trigger(QAction *action);
    bool changedJustNow(int id) const;
    void showText(const QString &title, const QString &text);
    bool unknownId(int id);

    QDBusConnection m_bus;
    QString m_path;
    DBusMenuAdaptor *m_adaptor = nullptr;
    QPointer<QMenu> m_menu;
    std::function<void(float)> m_widthSetter;
    std::function<float()> m_widthGetter;

    Export m_nodes;                       // what panels see now
    QList<QHash<int, Entry>> m_earlier;   // the entries of the builds before, newest first
    QList<QPointer<QMenu>> m_keptEntries; // their top-level entries, kept alive for late clicks
    QHash<quint64, int> m_idOfPath;       // a place's id, while an export holds it
    QHash<int, quint64> m_pathOfId;
    int m_idLimit = 0x7fffffff;
    QSet<QMenu *> m_watched;
    QHash<QAction *, Cached> m_cache;
    mutable QHash<qint64, QByteArray> m_iconCache;
    mutable QHash<QString, QByteArray> m_namedIconCache;
    QStringList m_layoutNames; // the properties the answer being written has

    QHash<QString, Client> m_clients;
    QDBusServiceWatcher *m_clientWatcher = nullptr;
    QElapsedTimer m_clock;

    uint m_revision = 1;
    bool m_dirty = true;  // the menu changed since the last walk
    bool m_walkAll = true; // ... in a way that is not known menu by menu
    QSet<const QMenu *> m_changedMenus;     // menus whose entries changed since the last walk
    QSet<const QMenu *> m_walkMenus;        // in this walk: those and the menus above them
    QHash<const QMenu *, int> m_nodeOfMenu; // a submenu's entry in the export
    qint64 m_exportedAt = 0;
    bool m_keepLeft = false; // what leaves the export is remembered with the builds before
    bool m_stale = true;  // the menu's data changed since the last build
    bool m_submenusStale = false; // ... since the last build of its submenus
    QTimer m_layoutTimer;
    QTimer m_rebuildTimer;
    QList<int> m_announcements; // submenus to name once the answer has gone
    QTimer m_announceTimer;
    // Places whose entry stands for something else since the last export, by when: a ranked
    // row that another process took over, and the entries below it. A click there may have
    // been aimed at what stood there before, so it is not run for a moment, unless the panel
    // has fetched the place since.
    QHash<int, qint64> m_changedAt;
    QList<int> m_heldParents; // entries whose children changed while a submenu was open
    QTimer m_holdTimer;
    QPointer<QPlainTextEdit> m_textWindow;
};

// The com.canonical.dbusmenu interface of the exporter.
class DBusMenuAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    explicit DBusMenuAdaptor(DBusMenuExporter *exporter);

    uint version() const { return 3; }
    QString textDirection() const;
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                   DBusMenuLayoutReply &layout)
    {
        return m_exporter->getLayout(parentId, recursionDepth, propertyNames, layout);
    }
    QList<DBusMenuItem> GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames)
    {
        return m_exporter->getGroupProperties(ids, propertyNames);
    }
    QDBusVariant GetProperty(int id, const QString &name) { return m_exporter->getProperty(id, name); }
    void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp)
    {
        m_exporter->event(id, eventId, data, timestamp);
    }
    QList<int> EventGroup(const QList<DBusMenuEvent> &events) { return m_exporter->eventGroup(events); }
    bool AboutToShow(int id) { return m_exporter->aboutToShow(id); }
    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
    {
        return m_exporter->aboutToShowGroup(ids, idErrors);
    }

Q_SIGNALS:
    void ItemsPropertiesUpdated(const QList<DBusMenuItem> &updatedProps,
                                const QList<DBusMenuItemKeys> &removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    DBusMenuExporter *m_exporter;
};
