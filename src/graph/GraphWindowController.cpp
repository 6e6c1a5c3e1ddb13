#include "GraphWindowController.h"

#include "GraphSettingWindowController.h"
#include "GraphView.h"
#include "GraphViewSetting.h"
#include "GraphViewWindow.h"
#include "UserDefaults.h"
#include "WindowGeometry.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QScreen>

// --- placement ---------------------------------------------------------------------------------

namespace GraphWindowPlacement {

bool containsRect(const QRectF &outer, const QRectF &inner)
{
    if (inner.width() <= 0 || inner.height() <= 0)
        return false;
    return outer.left() <= inner.left() && outer.top() <= inner.top() && outer.right() >= inner.right()
        && outer.bottom() >= inner.bottom();
}

int screenIndexOf(const QRectF &qtFrame, const QList<QRect> &screens)
{
    int best = -1;
    double bestArea = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const QRectF common = qtFrame.intersected(QRectF(screens.at(i)));
        const double area = common.width() * common.height();
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

int chosenScreen(int screenNumber, int screenCount, int primaryIndex)
{
    if (screenNumber >= 0 && screenNumber < screenCount)
        return screenNumber;
    if (primaryIndex >= 0 && primaryIndex < screenCount)
        return primaryIndex;
    return -1;
}

QRectF place(const QRectF &savedFrame, const QRectF &rememberedFrame, const QRect &screen, double primaryHeight)
{
    // A remembered frame is one this very screen saw, so it is taken as it is.
    if (rememberedFrame != QRectF(0, 0, 0, 0))
        return rememberedFrame;
    QRectF frame = savedFrame;
    if (!containsRect(WindowGeometry::fromQt(QRectF(screen), primaryHeight), savedFrame))
        frame.moveTo(FallbackX, FallbackY);
    return frame;
}

} // namespace GraphWindowPlacement

// --- the controller ------------------------------------------------------------------------------

namespace {

const QString kAlphaWithoutPoint = QStringLiteral("alphaWithoutPoint");

bool isThresholdKey(const QString &key)
{
    return key == QLatin1String("useThreshold") || key == QLatin1String("threshold")
        || key == QLatin1String("thresholdType");
}

} // namespace

GraphWindowController::GraphWindowController(const QString &key, UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_key(GraphWindowKey::fromKey(key))
    , m_defaults(defaults)
{
    m_viewSetting = GraphViewSetting::load(m_defaults, m_key.settingsName);
    if (!m_viewSetting)
        m_viewSetting = std::make_unique<GraphViewSetting>();

    m_window = std::make_unique<GraphViewWindow>();
    m_window->setResizable(true);
    m_window->setViewSetting(m_viewSetting.get());
    m_window->updateBackgroundAlphaValue();
    m_window->setWindowTitle(m_key.displayTitle);
    m_window->installEventFilter(this);

    // Beneath the texts, which lie above the graph area and draw over the line.
    std::unique_ptr<GraphView> view = GraphView::create(m_key.networkView, m_window->graphArea());
    view->setViewSetting(m_viewSetting.get());
    m_graphView = view.get();
    if (QLayout *layout = m_window->graphArea()->layout())
        layout->addWidget(view.release());
    else
        view.release()->setGeometry(m_window->graphArea()->rect());

    m_window->titleField()->setText(m_key.displayTitle);
    m_window->lastValueField()->setText(m_key.lastValueText(std::nullopt));

    connect(m_window->closeButton(), &QAbstractButton::clicked, this,
            [this] { Q_EMIT closeRequested(m_key.windowKey); });
    connect(m_window->settingButton(), &QAbstractButton::clicked, this, &GraphWindowController::showSettingPanel);
    connect(m_viewSetting.get(), &GraphViewSetting::valueChanged, this,
            [this](const QString &changed) { settingChanged(changed); });
    connect(m_window.get(), &DraggableClearWindow::moved, this, &GraphWindowController::windowMoved);
    connect(m_window.get(), &DraggableClearWindow::resized, this, &GraphWindowController::windowMoved);

    // Screens come and go and change size in bursts; one placement after the burst.
    m_replaceTimer.setSingleShot(true);
    m_replaceTimer.setInterval(0);
    connect(&m_replaceTimer, &QTimer::timeout, this, [this] {
        if (m_placed && !m_closed)
            setWindowFrame();
    });
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
            watchScreen(screen);
            m_replaceTimer.start();
        });
        connect(app, &QGuiApplication::screenRemoved, this, [this] { m_replaceTimer.start(); });
        connect(app, &QGuiApplication::primaryScreenChanged, this, [this] { m_replaceTimer.start(); });
        for (QScreen *screen : QGuiApplication::screens())
            watchScreen(screen);
    }

    QTimer::singleShot(10, this, &GraphWindowController::setWindowPosition);
}

GraphWindowController::~GraphWindowController()
{
    if (m_settingController)
        m_settingController->close();
    if (m_window)
        m_window->removeEventFilter(this);
}

void GraphWindowController::watchScreen(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, [this] { m_replaceTimer.start(); });
}

QList<QRect> GraphWindowController::screenGeometries()
{
    QList<QRect> geometries;
    for (const QScreen *screen : QGuiApplication::screens())
        geometries.append(screen->geometry());
    return geometries;
}

void GraphWindowController::setWindowPosition()
{
    if (m_closed)
        return;
    setWindowFrame();
    m_placed = true;
    if (m_hidden)
        return;
    m_window->show();
    m_window->updateTrackingRect();
    m_shownOnce = true;
    m_window->raise();
    m_window->activateWindow();
}

void GraphWindowController::setWindowFrame()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    const int index = GraphWindowPlacement::chosenScreen(m_viewSetting->screenNumber(), int(screens.size()),
                                                         int(screens.indexOf(QGuiApplication::primaryScreen())));
    const QRect screen = index >= 0 ? screens.at(index)->geometry() : QRect();
    m_window->setDesktopFrame(GraphWindowPlacement::place(m_viewSetting->windowRect(),
                                                       m_viewSetting->windowRectForScreen(screen), screen,
                                                       DraggableClearWindow::primaryHeight()));
    m_currentScreenRect = screen;
}

void GraphWindowController::windowMoved()
{
    // Before its first placement the window stands nowhere the user put it.
    if (!m_placed || m_closed)
        return;
    const QList<QRect> screens = screenGeometries();
    const int index = GraphWindowPlacement::screenIndexOf(QRectF(m_window->geometry()), screens);
    const QRect screen = index >= 0 ? screens.at(index) : QRect();
    // Dragged onto another screen, the frame is recorded only at close: a screen change in
    // between brings the window back to where it stood on its own screen.
    if (screen == m_currentScreenRect)
        saveWindowFrame();
}

void GraphWindowController::saveWindowFrame()
{
    const QList<QRect> screens = screenGeometries();
    const int index = GraphWindowPlacement::screenIndexOf(QRectF(m_window->geometry()), screens);
    const QRect screen = index >= 0 ? screens.at(index) : QRect();
    const QRectF frame = m_window->desktopFrame();
    m_viewSetting->setWindowRectForScreen(frame, screen);
    m_viewSetting->setWindowRect(frame);
    m_viewSetting->setScreenNumber(index);
}

void GraphWindowController::storeSetting()
{
    // A window closed before its first placement stands at no place of the user's: the
    // frame read at start is kept.
    if (m_placed)
        saveWindowFrame();
    m_viewSetting->store(m_defaults, m_key.settingsName);
}

void GraphWindowController::close()
{
    if (m_closed)
        return;
    storeSetting();
    m_closed = true;
    m_replaceTimer.stop();
    if (m_settingController)
        m_settingController->close();
    m_window->hide();
}

void GraphWindowController::hideWindow()
{
    m_hidden = true;
    m_window->hide();
}

void GraphWindowController::showWindow()
{
    m_hidden = false;
    if (!m_placed || m_closed)
        return; // the first placement shows it
    // Brought to the front without taking the keyboard from the window the user is in.
    m_window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    m_window->show();
    // Hidden at its placement, it shows here for the first time.
    if (!m_shownOnce) {
        m_window->updateTrackingRect();
        m_shownOnce = true;
    }
    m_window->raise();
    m_window->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void GraphWindowController::showSettingPanel()
{
    if (m_closed)
        return;
    if (!m_settingController)
        m_settingController = std::make_unique<GraphSettingWindowController>(m_viewSetting.get(), m_key, m_defaults);
    m_settingController->showWindow();
}

void GraphWindowController::setUsageCacheArray(const std::optional<QVariantList> &history)
{
    const float value = m_key.lastValue(history);
    // During a resize the window keeps its look; the next history after it decides.
    if (m_viewSetting->useThreshold() && !m_window->isResizing())
        m_window->setUnderThreshold(onHidingSide(value, m_viewSetting->threshold(), m_viewSetting->thresholdType(),
                                                 m_key.networkData()));
    if (m_graphView)
        m_graphView->setUsageCacheArray(history);
    m_window->lastValueField()->setText(m_key.lastValueText(history));
}

void GraphWindowController::settingChanged(const QString &key)
{
    if (key == kAlphaWithoutPoint)
        m_window->updateBackgroundAlphaValue();
    else if (isThresholdKey(key))
        m_window->changeWindowAlphaWithoutPointed();
}

bool GraphWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // A close from the window manager goes the way of the close button, so that the setting
    // is stored and the window leaves the list of open ones. The application's own closes
    // pass: quitting closes every window first and gives up when one refuses.
    if (watched == m_window.get() && event->type() == QEvent::Close && event->spontaneous() && !m_closed) {
        event->ignore();
        Q_EMIT closeRequested(m_key.windowKey);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
