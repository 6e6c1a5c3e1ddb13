// Per-process network rows (with one row per TCP connection) and the statistics submenus
// of the machine-wide throughput entries.

#include "StatusMenuBuilder.h"

#include "Format.h"
#include "LocalizedString.h"
#include "MenuUtility.h"
#include "NumberUtility.h"
#include "SnapshotKeys.h"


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

MenuNode StatusMenuBuilder::makeNetworkMenuForDict(const QVariantMap &traffic)
{
    const QString title = Format::format(QStringLiteral(u"↓%@(+%@)/↑%@(+%@):%@"), bytesText(traffic, QStringLiteral("bytes_in")),
                                         bytesText(traffic, QStringLiteral("bytes_in_delta")), bytesText(traffic, QStringLiteral("bytes_out")),
                                         bytesText(traffic, QStringLiteral("bytes_out_delta")), traffic.value(QStringLiteral("name")));
    MenuNode item = MenuNode::item(title, MenuAction::Dummy);
    item.ranked = true;
    MenuNode &submenu = item.submenu(traffic.value(QStringLiteral("name")).toString());
    if (leaveSubmenuOut(item))
        return item;
    for (const QVariant &connection : traffic.value(QStringLiteral("subprocess")).toList()) {
        const QVariantMap c = connection.toMap();
        submenu.addDummy(Format::format(QStringLiteral(u"↓%@/↑%@:%@(%@) %@"), bytesText(c, QStringLiteral("bytes_in")),
                                        bytesText(c, QStringLiteral("bytes_out")), c.value(QStringLiteral("type")),
                                        c.value(QStringLiteral("state")), c.value(QStringLiteral("address"))));
    }
    return item;
}

std::optional<MenuNode> StatusMenuBuilder::menuForStaticsForNetwork(const QVariant &record, const QString &name)
{
    if (!record.isValid() || record.isNull())
        return std::nullopt;
    const QVariantMap values = record.toMap();
    // The title is the throughput graph's key.
    const QString title = Format::format(QStringLiteral("Network__%@"), name);
    MenuNode holder;
    MenuNode &menu = holder.submenu(title);
    const QLatin1StringView keys[] = {SnapshotKeys::AverageValue, SnapshotKeys::MaxValue, SnapshotKeys::MinValue};
    for (QLatin1StringView key : keys) {
        // Every row opens the throughput graph; unlike the other statistics there is no
        // "Show Graph" row.
        menu.addItem(Format::format(QStringLiteral("%@: %@"), localized(QString(key)), bytesText(values, QString(key))),
                     MenuEntry{MenuAction::ShowGraphView, 0, title, 0});
    }
    return holder;
}
