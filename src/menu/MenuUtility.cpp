#include "MenuUtility.h"

#include "KeyValueCodingUtility.h"
#include "NumberUtility.h"
#include "SnapshotKeys.h"
#include "SourceKeys.h"

#include <QAction>
#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QMenu>

#include <algorithm>

namespace MenuUtility {

QString escaped(const QString &shown)
{
    QString text = shown;
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}

QString shownText(const QString &qtText)
{
    QString text;
    text.reserve(qtText.size());
    for (qsizetype i = 0; i < qtText.size(); ++i) {
        if (qtText.at(i) != QLatin1Char('&')) {
            text.append(qtText.at(i));
        } else if (i + 1 < qtText.size() && qtText.at(i + 1) == QLatin1Char('&')) {
            text.append(QLatin1Char('&'));
            ++i;
        }
    }
    return text;
}

QString shownText(const QAction *item)
{
    return item ? shownText(item->text()) : QString();
}

QAction *newItem(const QString &title, const MenuEntry &entry)
{
    auto *item = new QAction(escaped(title));
    setEntry(item, entry);
    return item;
}

QAction *newItem(const QString &title, MenuAction action, int tag)
{
    return newItem(title, MenuEntry{action, tag, {}, 0});
}

QAction *newItem(const QString &title, const QString &action, int tag)
{
    return newItem(title, MenuEntry::actionNamed(action), tag);
}

QAction *addItemWithTitle(QMenu *menu, const QString &title, const MenuEntry &entry)
{
    QAction *item = newItem(title, entry);
    appendItem(menu, item);
    return item;
}

QAction *addItemWithTitle(QMenu *menu, const QString &title, MenuAction action, int tag)
{
    return addItemWithTitle(menu, title, MenuEntry{action, tag, {}, 0});
}

QAction *addItemWithTitle(QMenu *menu, const QString &title, const QString &action, int tag)
{
    return addItemWithTitle(menu, title, MenuEntry::actionNamed(action), tag);
}

QAction *addDummyItemWithTitle(QMenu *menu, const QString &title)
{
    return addItemWithTitle(menu, title, MenuAction::Dummy);
}

void appendItem(QMenu *menu, QAction *item)
{
    if (!menu || !item)
        return;
    item->setParent(menu);
    menu->addAction(item);
}

QMenu *attachSubmenu(QAction *item, const QString &title)
{
    // The submenu belongs to the entry's lifetime: it goes when the entry goes.
    auto *submenu = new QMenu(title);
    keepTitle(submenu, title);
    QObject::connect(item, &QObject::destroyed, submenu, &QObject::deleteLater);
    item->setMenu(submenu);
    return submenu;
}

void keepTitle(QMenu *menu, const QString &title)
{
    if (!menu)
        return;
    menu->setProperty(TitleProperty, title);
    // The object's name holds the same: read at every build, it is found without a search.
    menu->setObjectName(title);
}

QVariant keptTitleOf(const QMenu *menu)
{
    if (!hasOwnProperty(menu, TitleProperty))
        return {};
    // keepTitle gave the name the same text; a menu made elsewhere may carry the property
    // alone.
    const QString name = menu->objectName();
    return name.isEmpty() ? menu->property(TitleProperty) : QVariant(name);
}

QString titleOf(const QMenu *menu)
{
    if (!menu)
        return QString();
    const QVariant kept = keptTitleOf(menu);
    return kept.isValid() ? kept.toString() : menu->title();
}

bool hasOwnProperty(const QObject *object, const char *name)
{
    if (!object)
        return false;
    const QList<QByteArray> names = object->dynamicPropertyNames();
    return std::any_of(names.cbegin(), names.cend(), [name](const QByteArray &one) { return one == name; });
}

QVariant ownProperty(const QObject *object, const char *name)
{
    return hasOwnProperty(object, name) ? object->property(name) : QVariant();
}

bool isRanked(const QAction *item)
{
    return ownProperty(item, RankedProperty).toBool();
}

QMenu *submenuOf(const QAction *item)
{
    return item ? item->menu() : nullptr;
}

QMenu *menuOf(const QAction *item)
{
    if (!item)
        return nullptr;
    for (QObject *object : item->associatedObjects()) {
        if (auto *menu = qobject_cast<QMenu *>(object))
            return menu;
    }
    return qobject_cast<QMenu *>(item->parent());
}

MenuEntry entryOf(const QAction *item)
{
    if (!item)
        return {};
    const QVariant data = item->data();
    return data.metaType() == QMetaType::fromType<MenuEntry>() ? data.value<MenuEntry>() : MenuEntry{};
}

void setEntry(QAction *item, const MenuEntry &entry)
{
    if (item)
        item->setData(QVariant::fromValue(entry));
}

int tagOf(const QAction *item)
{
    return entryOf(item).tag;
}

QString actionOf(const QAction *item)
{
    return MenuEntry::nameOf(entryOf(item).action);
}

void clearMenu(QMenu *menu)
{
    if (!menu)
        return;
    // Entries go one by one, each with its submenu, at once, so nothing of the last build
    // lingers until the event loop runs again. QMenu::clear() would delete the entries the
    // menu owns before their submenus could be reached.
    const QList<QAction *> items = menu->actions();
    for (QAction *item : items) {
        menu->removeAction(item);
        if (item->parent() == menu) {
            deleteItem(item);
            continue;
        }
        // Not ours: the entry stays, its submenu goes.
        if (QMenu *submenu = item->menu()) {
            QObject::disconnect(item, &QObject::destroyed, submenu, nullptr);
            item->setMenu(nullptr);
            clearMenu(submenu);
            delete submenu;
        }
    }
}

void deleteItem(QAction *item)
{
    if (!item)
        return;
    QMenu *submenu = item->menu();
    if (submenu) {
        QObject::disconnect(item, &QObject::destroyed, submenu, nullptr);
        item->setMenu(nullptr);
    }
    delete item;
    if (submenu) {
        clearMenu(submenu);
        delete submenu;
    }
}

QIcon iconFromValue(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QIcon>())
        return value.value<QIcon>();
    const QString name = value.toString();
    if (name.isEmpty())
        return {};
    // The same icon object for the same name: the menu is brought up to date at every
    // snapshot, and an entry whose icon is the same one is left alone.
    static QHash<QString, QIcon> made;
    if (const auto found = made.constFind(name); found != made.constEnd())
        return *found;
    if (made.size() >= 256)
        made.clear();
    const QIcon icon = QDir::isAbsolutePath(name) || name.startsWith(u':') ? QIcon(name) : QIcon::fromTheme(name);
    made.insert(name, icon);
    return icon;
}

QString rateText(const QVariant &bytesPerSecond)
{
    return NumberUtility::fileSizeString(bytesPerSecond).value_or(QStringLiteral("-"));
}

bool batteryPresent(const QVariantMap &snapshot)
{
    return KeyValueCodingUtility::boolValueForKey(snapshot.value(SnapshotKeys::BatteryStats),
                                                  QString(SourceKeys::BatteryEnabled));
}

} // namespace MenuUtility
