#pragma once

#include "MenuEntry.h"

#include <QIcon>
#include <QString>
#include <QVariant>

class QAction;
class QMenu;

// Menu helpers. An entry carries its MenuEntry (action, tag, graph key, PID) in data(), and
// reaches the controller through the status menu's triggered() signal, which Qt raises for
// entries of submenus too.
namespace MenuUtility {

// Qt takes an "&" in an entry's text as the mark of a mnemonic ("R&D" shows as "RD" with the
// D underlined). Entry titles are given as the user reads them and stored doubled ("R&&D"),
// so a process, user, path or sensor named with an "&" shows as it is.
QString escaped(const QString &shown);
// The text the user reads for an entry's Qt text: "&&" shows as "&", a lone "&" as nothing.
QString shownText(const QString &qtText);
QString shownText(const QAction *item);

// A new entry that no menu holds yet (the caller appends it). The title is the text the user
// reads; it is escaped for Qt here. An action may be given by its name (MenuEntry::nameOf).
QAction *newItem(const QString &title, const MenuEntry &entry);
QAction *newItem(const QString &title, MenuAction action = MenuAction::None, int tag = 0);
QAction *newItem(const QString &title, const QString &action, int tag = 0);
// Appends an entry with the title and action, no key equivalent, and returns it.
QAction *addItemWithTitle(QMenu *menu, const QString &title, const MenuEntry &entry);
QAction *addItemWithTitle(QMenu *menu, const QString &title, MenuAction action, int tag = 0);
QAction *addItemWithTitle(QMenu *menu, const QString &title, const QString &action, int tag = 0);
// An informational entry: shown enabled, does nothing when chosen.
QAction *addDummyItemWithTitle(QMenu *menu, const QString &title);
// Appends an entry built elsewhere; the menu owns it from then on.
void appendItem(QMenu *menu, QAction *item);
// A submenu titled title, owned by the entry.
QMenu *attachSubmenu(QAction *item, const QString &title);
// A submenu's own title. Qt shows an attached submenu under its entry's text, and
// QMenu::title() then answers that text; the title given to attachSubmenu (a graph window
// key, which actions read back) is kept beside it.
QString titleOf(const QMenu *menu);
inline constexpr char TitleProperty[] = "corvaneTitle";
// The title given to attachSubmenu, invalid for a menu made elsewhere without one.
QVariant keptTitleOf(const QMenu *menu);
// Gives a submenu its own title (TitleProperty, and the object's name, which is found
// without a search) as attachSubmenu does; a title set otherwise is set on both.
void keepTitle(QMenu *menu, const QString &title);
// A dynamic property of ours. QObject::property looks the name up among the class's declared
// properties first (some sixty for a menu), and the builds and the export of the menu ask
// hundreds of times per snapshot, mostly for a property the object does not have.
QVariant ownProperty(const QObject *object, const char *name);
bool hasOwnProperty(const QObject *object, const char *name);
// Set (true) on an entry that is one row of a ranked list (MenuNode::ranked).
inline constexpr char RankedProperty[] = "corvaneRanked";
bool isRanked(const QAction *item);
// The submenu of an entry, or null.
QMenu *submenuOf(const QAction *item);
// The menu that holds an entry, or null.
QMenu *menuOf(const QAction *item);
// What an entry carries; an entry made elsewhere carries none (a default MenuEntry).
MenuEntry entryOf(const QAction *item);
void setEntry(QAction *item, const MenuEntry &entry);
int tagOf(const QAction *item);
// The name of the entry's action; empty for none.
QString actionOf(const QAction *item);
// Removes every entry, with their submenus.
void clearMenu(QMenu *menu);
// Deletes an entry that no menu holds any more, with its submenu, at once.
void deleteItem(QAction *item);

// An icon as the engine hands it out: a finished icon, an absolute file or resource path, or
// a name from the icon theme. Null for an empty value.
QIcon iconFromValue(const QVariant &value);
// A throughput figure; before its first sample there is none, shown as a dash rather than
// as a zero rate that was never measured.
QString rateText(const QVariant &bytesPerSecond);
// Whether the snapshot reports a battery.
bool batteryPresent(const QVariantMap &snapshot);

} // namespace MenuUtility
