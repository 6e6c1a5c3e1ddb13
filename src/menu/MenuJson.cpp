/*
 * Turns a menu into nested variant maps by walking its actions in order and calling itself for
 * each submenu.
 */
#include "MenuJson.h"

#include "MenuUtility.h"

#include <QAction>
#include <QMenu>
#include <QWidgetAction>

namespace MenuJson {

// A null menu still gives a map with both keys, its items list empty.
QVariantMap menuToVariant(const QMenu *menu)
{
    QVariantList items;
    if (menu) {
        for (const QAction *item : menu->actions()) {
            // Skipping hidden entries, stray separators among them, means an index in items can
            // differ from the index in the menu's actions.
            if (!item->isVisible())
                continue; // not shown when the menu opens
            QVariantMap entry{
                {QStringLiteral("title"), item->isSeparator() ? QString() : MenuUtility::shownText(item)},
                {QStringLiteral("tag"), MenuUtility::tagOf(item)},
                {QStringLiteral("action"), MenuUtility::actionOf(item)},
                {QStringLiteral("checked"), item->isCheckable() && item->isChecked()},
                {QStringLiteral("enabled"), item->isEnabled()},
                {QStringLiteral("separator"), item->isSeparator()},
                {QStringLiteral("icon"), !item->icon().isNull()},
            };
            // Present only for widget entries, so readers must take a missing key as false.
            if (qobject_cast<const QWidgetAction *>(item))
                entry.insert(QStringLiteral("view"), true);
            if (const QMenu *submenu = item->menu())
                entry.insert(QStringLiteral("submenu"), menuToVariant(submenu));
            items.append(entry);
        }
    }
    return {{QStringLiteral("title"), MenuUtility::titleOf(menu)}, {QStringLiteral("items"), items}};
}

} // namespace MenuJson
