// Per-process network rows (with one row per TCP connection) and the statistics submenus
// of the machine-wide throughput entries.

#include "StatusMenuBuilder.h"

#include "Format.h"
#include "LocalizedString.h"
#include "MenuUtility.h"
#include "NumberUtility.h"
#include "SnapshotKeys.h"

#include <QAction>
#include <QMenu>

using LocalizedString::localized;

namespace {

// A byte figure as its file-size string; an absent one stays absent, so the formatter
// shows its placeholder in that place.
QVariant bytesText(const QVariantMap &entry, const QString &key)
{
    if (const std::optional<QString> text = NumberUtility::fileSizeString(entry.value(key)))
        return *text;
    return {};
}

} // namespace

QAction *StatusMenuBuilder::makeNetworkMenuForDict(const QVariantMap &traffic)
{
    const QString title = Format::format(QStringLiteral(u"↓%@(+%@)/↑%@(+%@):%@"), bytesText(traffic, QStringLiteral("bytes_in")),
                                         bytesText(traffic, QStringLiteral("bytes_in_delta")), bytesText(traffic, QStringLiteral("bytes_out")),
                                         bytesText(traffic, QStringLiteral("bytes_out_delta")), traffic.value(QStringLiteral("name")));
    QAction *item = MenuUtility::newItem(title, MenuAction::Dummy);
    QMenu *submenu = MenuUtility::attachSubmenu(item, traffic.value(QStringLiteral("name")).toString());
    for (const QVariant &connection : traffic.value(QStringLiteral("subprocess")).toList()) {
        const QVariantMap c = connection.toMap();
        MenuUtility::addDummyItemWithTitle(
            submenu, Format::format(QStringLiteral(u"↓%@/↑%@:%@(%@) %@"), bytesText(c, QStringLiteral("bytes_in")), bytesText(c, QStringLiteral("bytes_out")),
                                    c.value(QStringLiteral("type")), c.value(QStringLiteral("state")),
                                    c.value(QStringLiteral("address"))));
    }
    return item;
}

QMenu *StatusMenuBuilder::menuForStaticsForNetwork(const QVariant &record, const QString &name)
{
    if (!record.isValid() || record.isNull())
        return nullptr;
    const QVariantMap values = record.toMap();
    // The title is the throughput graph's key; it is kept apart from the text Qt shows
    // once the menu is attached to its entry.
    const QString title = Format::format(QStringLiteral("Network__%@"), name);
    auto *menu = new QMenu(title);
    menu->setProperty(MenuUtility::TitleProperty, title);
    const QLatin1StringView keys[] = {SnapshotKeys::AverageValue, SnapshotKeys::MaxValue, SnapshotKeys::MinValue};
    for (QLatin1StringView key : keys) {
        // Every row opens the throughput graph; unlike the other statistics there is no
        // "Show Graph" row.
        MenuUtility::addItemWithTitle(menu,
                                      Format::format(QStringLiteral("%@: %@"), localized(QString(key)),
                                                     bytesText(values, QString(key))),
                                      MenuEntry{MenuAction::ShowGraphView, 0, title, 0});
    }
    return menu;
}
