#pragma once

#include "MenuEntry.h"

#include <QIcon>
#include <QList>
#include <QString>

class QAction;
class QMenu;
class QObject;
class QWidget;

// One entry of the status menu as data, with its submenu: what the builders return. A menu
// made of QMenu and QAction objects is built from it once (realize) and afterwards brought
// up to date in place (reconcile), so following every snapshot creates no objects for the
// entries that stay.
struct MenuNode {
    enum class Kind : quint8 {
        Entry,
        Separator,
        Width, // the width entry: the owner's width view, lent
        Text,  // a read-only text view (the raw sample)
    };
    Kind kind = Kind::Entry;
    QString text;  // Qt's text: "&" doubled (MenuUtility::escaped)
    MenuEntry entry;
    QIcon icon;
    bool checkable = false;
    bool checked = false;
    bool enabled = true;
    bool hasSubmenu = false;
    // One row of a list ordered by its figures (a process, a program's traffic): panels know
    // it by its place in the list, since what stands there changes at nearly every snapshot.
    bool ranked = false;
    // Shown. A hidden entry keeps a ranked row's submenu the same for every process (a panel
    // that follows the menu then hears of another process there as new properties).
    bool visible = true;
    QString submenuTitle; // the submenu's own title: a graph key, a process "CPUUsage__PID//name"
    // The submenu's entries were not built (a build of the top level alone): a menu that
    // already has this entry keeps the ones its submenu holds.
    bool submenuLeftOut = false;
    QList<MenuNode> children;
    QWidget *widthView = nullptr; // Kind::Width; not owned
    QString viewText;             // Kind::Text

    // An entry titled as the user reads it.
    static MenuNode item(const QString &title, const MenuEntry &meaning = {});
    static MenuNode item(const QString &title, MenuAction action, int tag = 0);
    static MenuNode separator();
    // Makes this entry hold a submenu of that title; returns it, to add entries to.
    MenuNode &submenu(const QString &title);
    // Appends an entry to the submenu and returns the appended one.
    MenuNode &add(MenuNode child);
    MenuNode &addItem(const QString &title, const MenuEntry &meaning) { return add(item(title, meaning)); }
    MenuNode &addItem(const QString &title, MenuAction action, int tag = 0) { return add(item(title, action, tag)); }
    MenuNode &addDummy(const QString &title) { return add(item(title, MenuAction::Dummy)); }
    void addSeparator() { children.append(separator()); }
    // Appends a separator and returns it.
    MenuNode &addSeparatorNode() { return add(separator()); }
    bool isSeparator() const { return kind == Kind::Separator; }
};

namespace MenuNodes {

// A new entry (with its submenu) that no menu holds yet; the caller appends it.
QAction *realize(const MenuNode &node);
// The text a text entry's view (Kind::Text) shows, or shows once it opens; empty for others.
QString viewText(const QAction *action);
// Makes menu hold entries as nodes describes: an entry that stays (the same place, see
// placeKey) keeps its QAction and submenu and only takes the texts, marks and icon that
// changed (its submenu's entries too, unless the node left them out); new ones are made, and the ones that left become graveyard's children, so that
// what a panel still shows of them acts as it did (MenuUtility::deleteItem them when done).
// No graveyard: they are deleted.
// recycled: rows of ranked lists that left a menu long ago (no panel can click them any
// more), with their submenus; a new ranked row of the same action takes one over rather than
// making a menu anew, which costs many times more than changing the texts of one.
void reconcile(QMenu *menu, const QList<MenuNode> &nodes, QObject *graveyard, QList<QAction *> *recycled = nullptr);
// What tells an entry apart from its siblings, apart from its order: the exported menu's
// ids come from it too. Its action, tag, and its submenu's own title, else the name its
// text starts with (nameOf).
QString placeKey(const QAction *action);
QString placeKey(const MenuNode &node);
// Qt's text without its mnemonic marks ("R&&D" and "&Quit" read "R&D" and "Quit").
QString plainText(const QString &qtText);
// The part of an entry's Qt text that names it: its text without mnemonic marks, up to the
// first figure or the colon before a value, without the blanks before them ("Network In:
// 1.5KB/sec" -> "Network In", "Speed: -/sec" -> "Speed", "Core #3: 4.0%" -> "Core #").
QString nameOf(const QString &qtText);

} // namespace MenuNodes
