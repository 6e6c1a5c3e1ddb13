#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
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

class QAction;
class QMenu;
#include <QPlainTextEdit>
class DBusMenuAdaptor;

// One entry of an exported menu with the entries below it: (ia{sv}av).
struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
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
Q_DECLARE_METATYPE(DBusMenuItem)
Q_DECLARE_METATYPE(DBusMenuItemKeys)
Q_DECLARE_METATYPE(DBusMenuEvent)

QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuLayoutItem &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuLayoutItem &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItem &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItem &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuItemKeys &item);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuItemKeys &item);
QDBusArgument &operator<<(QDBusArgument &argument, const DBusMenuEvent &event);
const QDBusArgument &operator>>(const QDBusArgument &argument, DBusMenuEvent &event);

// Exports a QMenu tree as com.canonical.dbusmenu, for panels that draw menus themselves.
// The tree is read afresh at every request, so it follows the menu as the controller
// rebuilds it; the root's AboutToShow rebuilds it exactly as opening the Qt menu does.
// Entries that hold a view have no form there and become plain ones: the width view a
// submenu of widths, a text view an entry that opens the text in a window.
// Calls arrive through the adaptor; QtDBus gives their context to the adaptor's parent.
class DBusMenuExporter final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_DISABLE_COPY(DBusMenuExporter)

public:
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
    // The widths offered; the current width joins them when it is not one of them.
    static QList<int> widthChoices() { return {40, 60, 80, 100, 120, 160, 200}; }

    uint revision() const { return m_revision; }
    // The window a text entry opened, or null.
    QPlainTextEdit *textWindow() const { return m_textWindow; }

    // "label" text for a Qt entry text: Qt's & mnemonics become _, a literal _ becomes __.
    static QString labelFor(const QString &qtText);

    // The com.canonical.dbusmenu calls.
    uint getLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                   DBusMenuLayoutItem &layout);
    QList<DBusMenuItem> getGroupProperties(const QList<int> &ids, const QStringList &propertyNames);
    QDBusVariant getProperty(int id, const QString &name);
    // The D-Bus call named Event; QObject's event handler stays reachable beside it.
    using QObject::event;
    void event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp);
    QList<int> eventGroup(const QList<DBusMenuEvent> &events);
    bool aboutToShow(int id);
    QList<int> aboutToShowGroup(const QList<int> &ids, QList<int> &idErrors);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Kind { Root, Action, Width, WidthChoice, Text };
    struct Entry {
        Kind kind = Kind::Action;
        QPointer<QAction> action;
        int width = 0; // Kind::WidthChoice
    };

    int idFor(QAction *action);
    int widthChoiceId(int width);
    bool lookUp(int id, Entry &entry) const;
    Kind kindOf(QAction *action) const;
    QString textOfView(QAction *action) const;
    QList<int> childIds(int id, const Entry &entry);
    QVariantMap propertiesOf(int id, const Entry &entry) const;
    QByteArray iconData(const QIcon &icon) const;
    DBusMenuLayoutItem layoutOf(int id, const Entry &entry, int depth, const QStringList &names);
    void watchMenu(QMenu *menu);
    void markDirty();
    bool flushLayout();
    void trigger(QAction *action);
    void showText(const QString &title, const QString &text);
    bool unknownId(int id);

    QDBusConnection m_bus;
    QString m_path;
    DBusMenuAdaptor *m_adaptor = nullptr;
    QPointer<QMenu> m_menu;
    std::function<void(float)> m_widthSetter;
    std::function<float()> m_widthGetter;

    QHash<QAction *, int> m_ids;
    QHash<int, Entry> m_entries;
    QHash<int, int> m_widthIds; // width in points -> id
    int m_nextId = 1;
    QSet<QMenu *> m_watched;
    mutable QHash<qint64, QByteArray> m_iconCache;

    uint m_revision = 1;
    bool m_dirty = false;
    QTimer m_layoutTimer;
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
                   DBusMenuLayoutItem &layout)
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
