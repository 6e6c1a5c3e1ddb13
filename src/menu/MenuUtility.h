#pragma once

#include <QString>
#include <QVariant>

class QAction;
class QMenu;

// Menu helpers. An entry names its action in the property "corvaneAction" (the controller's
// action without a colon: "changeTitleToDisplayType", "dummy" ...), carries its tag in
// data(), and reaches the controller through the status menu's triggered() signal, which
// Qt raises for entries of submenus too.
namespace MenuUtility {

inline constexpr char ActionProperty[] = "corvaneAction";

// Qt takes an "&" in an entry's text as the mark of a mnemonic ("R&D" shows as "RD" with the
// D underlined). Entry titles are given as the user reads them and stored doubled ("R&&D"),
// so a process, user, path or sensor named with an "&" shows as it is.
QString escaped(const QString &shown);
// The text the user reads for an entry's Qt text: "&&" shows as "&", a lone "&" as nothing.
QString shownText(const QString &qtText);
QString shownText(const QAction *item);

// A new entry that no menu holds yet (the caller appends it). The title is the text the user
// reads; it is escaped for Qt here.
QAction *newItem(const QString &title, const QString &action = {}, int tag = 0);
// Appends an entry with the title and action, no key equivalent, and returns it.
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
// The submenu of an entry, or null.
QMenu *submenuOf(const QAction *item);
// The menu that holds an entry, or null.
QMenu *menuOf(const QAction *item);
int tagOf(const QAction *item);
QString actionOf(const QAction *item);
// Removes every entry, with their submenus.
void clearMenu(QMenu *menu);
// Removes the separators that would show at the start or end of a menu or next to another
// one, in the menu and all its submenus. Qt's own menus hide them, but hosts that draw the
// exported menu show every one.
void removeStraySeparators(QMenu *menu);

} // namespace MenuUtility
