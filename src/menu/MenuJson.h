#pragma once

#include <QVariant>

class QMenu;

// A menu as data, for --print-menu and for checks: an entry is {"title", "tag", "action",
// "checked", "enabled", "separator", "icon" (bool), "submenu": {"title", "items"}}. An entry's
// title is the text the user reads ("R&D", not Qt's "R&&D"); a submenu's title is its key.
namespace MenuJson {

QVariantMap menuToVariant(const QMenu *menu);

} // namespace MenuJson
