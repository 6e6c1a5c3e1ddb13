#pragma once

#include <QVariant>

class QMenu;

// A menu as data, for --print-menu and for checks: an entry is {"title", "tag", "action",
// "checked", "enabled", "separator", "icon" (bool), "submenu": {"title", "items"}}.
namespace MenuJson {

QVariantMap menuToVariant(const QMenu *menu);

} // namespace MenuJson
