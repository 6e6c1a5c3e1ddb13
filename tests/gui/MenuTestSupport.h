#pragma once

// A controller that starts nothing, fed with prepared snapshots, and the status menu it
// builds read back as data (MenuJson) for the menu-tree suites.

#include "Controller.h"
#include "GuiTestSupport.h"
#include "LocalizedString.h"
#include "MenuJson.h"
#include "MenuNode.h"
#include "NettopMonitor.h"
#include "StatusItem.h"
#include "TopMonitor.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>
#include <optional>

namespace corvane::test {

// Titles of a menu's entries, separators as "---".
inline QStringList menuTitles(const QVariantMap &menu)
{
    QStringList titles;
    for (const QVariant &item : menu.value(QStringLiteral("items")).toList()) {
        const QVariantMap entry = item.toMap();
        titles.append(entry.value(QStringLiteral("separator")).toBool() ? QStringLiteral("---")
                                                                         : entry.value(QStringLiteral("title")).toString());
    }
    return titles;
}

inline QVariantList menuItems(const QVariantMap &menu)
{
    return menu.value(QStringLiteral("items")).toList();
}

// The first entry with that title; empty when there is none.
inline QVariantMap menuItem(const QVariantMap &menu, const QString &title)
{
    for (const QVariant &item : menuItems(menu)) {
        const QVariantMap entry = item.toMap();
        if (!entry.value(QStringLiteral("separator")).toBool() && entry.value(QStringLiteral("title")).toString() == title)
            return entry;
    }
    return {};
}

// The first entry whose title starts with prefix; empty when there is none.
inline QVariantMap menuItemStartingWith(const QVariantMap &menu, const QString &prefix)
{
    for (const QVariant &item : menuItems(menu)) {
        const QVariantMap entry = item.toMap();
        if (!entry.value(QStringLiteral("separator")).toBool()
            && entry.value(QStringLiteral("title")).toString().startsWith(prefix))
            return entry;
    }
    return {};
}

inline QVariantMap submenu(const QVariantMap &entry)
{
    return entry.value(QStringLiteral("submenu")).toMap();
}

// A one-minute statistics record with the three figures the menu shows.
inline QVariantMap statsRecord(double average, double max, double min)
{
    return {{QStringLiteral("AverageValue"), average},
            {QStringLiteral("MaxValue"), max},
            {QStringLiteral("MinValue"), min},
            {QStringLiteral("CurrentValue"), average}};
}

// Builds menus from prepared snapshots. Nothing real is read: the roots are an empty
// folder, the samplers and ps are programs that do not exist, so no child process runs.
class MenuFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ensureGuiApplication();
        LocalizedString::installTranslations(QLocale::c());
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("Corvane.conf")));
        m_item = std::make_unique<StatusItem>();
        Controller::Options options;
        options.topProgram = m_dir.filePath(QStringLiteral("no-such-top"));
        options.nettopProgram = m_dir.filePath(QStringLiteral("no-such-nettop"));
        options.procfs = m_dir.path();
        options.sysfs = m_dir.path();
        m_controller = std::make_unique<Controller>(*m_defaults, *m_item, options);
        monitor()->processPathLookup().setPsProgram(m_dir.filePath(QStringLiteral("no-such-ps")));
    }

    void TearDown() override
    {
        m_controller.reset();
        LocalizedString::installTranslations(QLocale::c());
    }

    Controller &controller() { return *m_controller; }
    // A builder over the snapshot and settings in force now.
    StatusMenuBuilder builder() { return m_controller->menuBuilder(); }
    TopMonitor *monitor() { return m_controller->monitor(); }
    NettopMonitor *netMonitor() { return m_controller->netMonitor(); }
    QString tempPath(const QString &name) const { return m_dir.filePath(name); }

    // The whole status menu for a snapshot, as data.
    QVariantMap buildMenu(const QVariantMap &snapshot)
    {
        monitor()->setTopDict(snapshot);
        QMenu menu;
        m_controller->menuNeedsUpdate(&menu);
        return MenuJson::menuToVariant(&menu);
    }

    // Deletes an entry with its submenus, at once.
    static void deleteEntry(QAction *item)
    {
        QMenu *sub = item->menu();
        if (sub) {
            QObject::disconnect(item, &QObject::destroyed, sub, nullptr);
            item->setMenu(nullptr);
            for (QAction *child : sub->actions()) {
                sub->removeAction(child);
                deleteEntry(child);
            }
            delete sub;
        }
        delete item;
    }

    // One builder's entry as data ({} when it returned none); the entry is deleted after.
    static QVariantMap entryData(QAction *item)
    {
        if (!item)
            return {};
        QMenu holder;
        holder.addAction(item);
        item->setParent(&holder);
        const QVariantMap data = menuItems(MenuJson::menuToVariant(&holder)).value(0).toMap();
        deleteEntry(item);
        return data;
    }

    static QVariantMap entryData(const MenuNode &item) { return entryData(MenuNodes::realize(item)); }
    static QVariantMap entryData(const std::optional<MenuNode> &item) { return item ? entryData(*item) : QVariantMap(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<StatusItem> m_item;
    std::unique_ptr<Controller> m_controller;
};

} // namespace corvane::test
