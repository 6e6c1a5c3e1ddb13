#pragma once

#include "GraphWindowKey.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QRectF>
#include <QTimer>
#include <QVariantList>

#include <memory>
#include <optional>

class GraphSettingWindowController;
class GraphView;
class GraphViewSetting;
class GraphViewWindow;
class QScreen;
class UserDefaults;

// Where a graph window goes, as pure functions over the screens' geometries (QScreen::geometry,
// Qt coordinates). Frames are in desktop coordinates (origin at the bottom left of the
// primary screen, y up), the coordinates the setting keeps.
namespace GraphWindowPlacement {

// Where a window without a usable saved place goes.
inline constexpr double FallbackX = 200;
inline constexpr double FallbackY = 200;

// outer holds inner wholly, edges included; an empty inner is held by nothing.
bool containsRect(const QRectF &outer, const QRectF &inner);

// The screen a window of that Qt frame stands on: the one holding the largest part of it;
// -1 when it overlaps none.
int screenIndexOf(const QRectF &qtFrame, const QList<QRect> &screens);

// The screen a window goes to: screenNumber when it is an index of the list of screenCount
// screens, else the primary (primaryIndex); -1 when that is no index either.
int chosenScreen(int screenNumber, int screenCount, int primaryIndex);

// The frame for the chosen screen (its geometry; null for none): the frame remembered for
// that screen, used unchanged; without one (the zero rectangle) the saved frame, its origin
// moved to (200, 200) when the screen does not hold it wholly.
QRectF place(const QRectF &savedFrame, const QRectF &rememberedFrame, const QRect &screen, double primaryHeight);

} // namespace GraphWindowPlacement

// Drives one graph window: made from a graph window key, it loads the window's setting (or
// takes the defaults), builds the window with its graph view, places it on its screen, keeps
// the frame in the setting while the window stays on that screen, hands it every history and
// opens its settings window. The window is shown 10 ms after the controller is made, once
// the event loop runs.
//
// The controller does not close itself: the window's close button (or a close from the window
// manager) asks for it with closeRequested, and whoever keeps the controllers calls close()
// and then destroys it.
class GraphWindowController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(GraphWindowController)

public:
    // The setting is read from defaults under the key's settings name; stored there again at
    // close() and storeSetting().
    GraphWindowController(const QString &key, UserDefaults &defaults, QObject *parent = nullptr);
    // Closes the settings window with it.
    ~GraphWindowController() override;

    const GraphWindowKey &key() const { return m_key; }
    QString windowKey() const { return m_key.windowKey; }
    GraphViewSetting *viewSetting() const { return m_viewSetting.get(); }
    GraphViewWindow *window() const { return m_window.get(); }
    GraphView *graphView() const { return m_graphView; }
    // None until the settings button was first used.
    GraphSettingWindowController *settingController() const { return m_settingController.get(); }
    // The geometry of the screen the window was last placed on.
    QRect currentScreenRect() const { return m_currentScreenRect; }
    // The first placement has been made (10 ms after construction).
    bool isPlaced() const { return m_placed; }

    // A new history (none: the reading has none): the threshold test on its last reading
    // (left alone during a resize), the graph and the last-value text.
    void setUsageCacheArray(const std::optional<QVariantList> &history);

    // Places the window for its screen (GraphWindowPlacement::place) and notes that screen.
    void setWindowFrame();
    // Records the window's frame in the setting: for its current screen, as the saved frame,
    // and that screen's index as screenNumber (-1 on no screen).
    void saveWindowFrame();
    // Records the frame (once the window was placed) and writes the setting into the
    // defaults; the file is written by the defaults' next synchronize().
    void storeSetting();
    // storeSetting, then the window and its settings window go off screen for good.
    void close();

    // Off screen and back, without closing; a hidden window still takes its histories but
    // is not redrawn.
    void hideWindow();
    void showWindow();

    // Creates the settings window the first time and brings it to the front.
    void showSettingPanel();

Q_SIGNALS:
    // The close button was used, or the window manager asked the window to close (that close
    // itself is refused).
    void closeRequested(const QString &windowKey);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setWindowPosition();
    void settingChanged(const QString &key);
    void windowMoved();
    void watchScreen(QScreen *screen);
    static QList<QRect> screenGeometries();

    GraphWindowKey m_key;
    UserDefaults &m_defaults;
    std::unique_ptr<GraphViewSetting> m_viewSetting;
    std::unique_ptr<GraphViewWindow> m_window;
    GraphView *m_graphView = nullptr; // owned by the window
    std::unique_ptr<GraphSettingWindowController> m_settingController;
    QRect m_currentScreenRect;
    QTimer m_replaceTimer;
    bool m_placed = false;
    bool m_hidden = false;
    bool m_shownOnce = false;
    bool m_closed = false;
};
