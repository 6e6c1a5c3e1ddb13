// The controller's graph windows: opening one per key, closing, hiding and showing them all,
// and storing their settings when the application quits.

#include "Controller.h"

#include "GraphViewSetting.h"
#include "GraphWindowController.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QCoreApplication>

GraphWindowController *Controller::graphWindowControllerForKey(const QString &key) const
{
    const auto found = m_graphWindows.find(key);
    return found == m_graphWindows.end() ? nullptr : found->second.get();
}

void Controller::showGraphViewForKey(const QString &key)
{
    if (key.isEmpty() || m_graphWindowKeys.contains(key))
        return;
    m_graphWindowKeys.append(key);
    // A core-only tool shows no window; the key stays so that saving keeps the list.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto window = std::make_unique<GraphWindowController>(key, m_defaults);
    // Queued: the close button's click is still running when the request arrives, and the
    // window goes away with the controller.
    connect(window.get(), &GraphWindowController::closeRequested, this, &Controller::closeGraphViewForKey,
            Qt::QueuedConnection);
    m_graphWindows.emplace(key, std::move(window));
}

void Controller::closeGraphViewForKey(const QString &key)
{
    if (!m_graphWindowKeys.removeOne(key))
        return;
    const auto found = m_graphWindows.find(key);
    if (found == m_graphWindows.end())
        return;
    std::unique_ptr<GraphWindowController> window = std::move(found->second);
    m_graphWindows.erase(found);
    window->close();
    synchronizeDefaults();
}

void Controller::hideAllGraphWindow()
{
    m_hideGraphWindow = true;
    for (const auto &[key, window] : m_graphWindows)
        window->hideWindow();
}

void Controller::showAllGraphWindow()
{
    m_hideGraphWindow = false;
    for (const auto &[key, window] : m_graphWindows)
        window->showWindow();
}

void Controller::storeGraphWindowSettings()
{
    for (const auto &[key, window] : m_graphWindows)
        window->storeSetting();
}
