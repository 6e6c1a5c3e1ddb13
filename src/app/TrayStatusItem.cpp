#include "TrayStatusItem.h"

#include "SystemTrayWatch.h"
#include "WindowManager.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Trays commonly draw 22 px icons; smaller text is not legible.
constexpr int MinimumHeight = 22;
// Qt names the window of its XEmbed tray icon so; it has no other handle.
const QString QtTrayWindowName = QStringLiteral("QSystemTrayIconSys");
constexpr char ClaimedProperty[] = "corvaneTrayItem";

// The title without its digits: two titles of one form differ only in their readings.
QString formOf(const QString &title)
{
    QString form;
    for (const QChar c : title) {
        if (!c.isDigit())
            form += c;
    }
    return form;
}

// The title with every digit as "0", so a width measured on it fits every reading of as
// many digits.
QString digitsAsZeros(const QString &title)
{
    QString shape = title;
    for (QChar &c : shape) {
        if (c.isDigit())
            c = u'0';
    }
    return shape;
}

} // namespace

TrayStatusItem::TrayStatusItem(QObject *parent)
    : StatusItem(parent)
{
    connect(&m_tray, &QSystemTrayIcon::activated, this, &TrayStatusItem::onActivated);
    m_watch = new SystemTrayWatch(this);
    m_grabTimer = new QTimer(this);
    m_grabTimer->setSingleShot(true);
    // Long enough for the empty slot to reach the screen, short enough not to be seen.
    m_grabTimer->setInterval(150);
    connect(m_grabTimer, &QTimer::timeout, this, &TrayStatusItem::readBackground);
    connect(m_watch, &SystemTrayWatch::changed, this, &TrayStatusItem::onTrayChanged);
    m_style = TitleImage::styleFor(m_chosenColor, m_watch->foreground(), QImage());
}

TrayStatusItem::~TrayStatusItem()
{
    if (m_window) {
        m_window->removeEventFilter(this);
        m_window->setProperty(ClaimedProperty, false);
    }
}

void TrayStatusItem::show()
{
    refresh();
    m_tray.show();
    refresh();
}

void TrayStatusItem::setTitleTextColor(const QColor &color)
{
    if (color == m_chosenColor)
        return;
    m_chosenColor = color;
    m_style = TitleImage::styleFor(m_chosenColor, m_watch->foreground(), m_background);
    refresh();
}

void TrayStatusItem::onTrayChanged()
{
    // A new tray has a background and colours of its own, and reads the size hints anew.
    m_requestedWidth = 0;
    m_background = QImage();
    m_style = TitleImage::styleFor(m_chosenColor, m_watch->foreground(), m_background);
    refresh();
    readBackgroundSoon();
}

void TrayStatusItem::attachToTrayWindow()
{
    if (m_window || !m_tray.isVisible() || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->objectName() != QtTrayWindowName || window->property(ClaimedProperty).toBool())
            continue;
        window->setProperty(ClaimedProperty, true);
        window->installEventFilter(this);
        m_window = window;
        m_requestedWidth = 0;
        m_watch->watchAgain();
        readBackgroundSoon();
        return;
    }
}

QSize TrayStatusItem::slotSize() const
{
    if (m_window)
        return m_window->size().expandedTo(QSize(1, 1));
    // Without Qt's window the tray scales the image into its slot: draw it at the slot's
    // width when the tray says how wide that is, so the text is not shrunk after it was laid
    // out.
    const QRect slot = m_tray.geometry();
    const int height = std::max(MinimumHeight, slot.isValid() ? slot.height() : 0);
    const int imageWidth = image().isNull() ? 0 : height;
    const int width = slot.isValid() && slot.width() > 0 ? slot.width() : static_cast<int>(std::lround(length()));
    return {std::max(width, imageWidth + height), height};
}

void TrayStatusItem::askForWidth()
{
    const WId window = m_window ? m_window->internalWinId() : 0;
    if (!window)
        return;
    const int height = m_window->height();
    const QString form = formOf(title()) + (image().isNull() ? QString() : QStringLiteral("\x01"))
        + QString::number(height);
    const QString zeros = digitsAsZeros(title());
    const bool withImage = !image().isNull();
    const QFont font = QGuiApplication::font();
    if (zeros != m_formWidth.zeros || height != m_formWidth.height || withImage != m_formWidth.withImage
        || font != m_formWidth.font)
        m_formWidth = {zeros, height, withImage, font, TitleImage::widthFor(zeros, height, withImage, font)};
    const int wanted = std::max(static_cast<int>(std::lround(length())), m_formWidth.width);
    // Readings gain and lose digits: the slot grows at once but shrinks only when the title
    // takes another form, so the tray does not move its icons at every snapshot.
    if (wanted == m_requestedWidth || (form == m_requestedShape && wanted < m_requestedWidth))
        return;
    if (WindowManager::setMinimumSizeHint(static_cast<quint32>(window), QSize(wanted, height))) {
        m_requestedWidth = wanted;
        m_requestedShape = form;
    }
}

void TrayStatusItem::refresh()
{
    if (menu() != m_attachedMenu) {
        m_attachedMenu = menu();
        // The tray's own right-click handling shows this menu; a left click is ours.
        m_tray.setContextMenu(m_attachedMenu);
    }
    attachToTrayWindow();
    askForWidth();
    const Drawn drawn{title(), image().isNull() ? 0 : image().cacheKey(), slotSize(), m_style};
    if (!(drawn == m_drawn) || !m_tray.isVisible()) {
        m_drawn = drawn;
        m_rendered = TitleImage::render(title(), image(), drawn.size, m_style, QGuiApplication::font());
        m_tray.setIcon(m_rendered.isNull() ? QIcon() : QIcon(m_rendered));
        if (m_window)
            m_window->update();
    }
    m_tray.setToolTip(StatusItem::toolTip());
}

void TrayStatusItem::readBackgroundSoon()
{
    // The next paint leaves the slot empty, so the grab reads the tray alone.
    m_blankForGrab = true;
    if (m_window)
        m_window->update();
    m_grabTimer->start();
}

void TrayStatusItem::readBackground()
{
    m_blankForGrab = false;
    QScreen *screen = m_window ? m_window->screen() : nullptr;
    const QRect slot = m_tray.geometry();
    // Qt 6 draws its tray window translucent: the tray composes it onto its own background,
    // which the screen shows where the slot is empty.
    if (screen && slot.isValid() && m_window->testAttribute(Qt::WA_TranslucentBackground))
        m_background = screen->grabWindow(0, slot.x(), slot.y(), slot.width(), slot.height()).toImage();
    m_style = TitleImage::styleFor(m_chosenColor, m_watch->foreground(), m_background);
    refresh();
    // The slot was left empty for the grab: show the image again, changed or not.
    if (m_window)
        m_window->update();
}

bool TrayStatusItem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Resize:
        // The tray gave the slot its size: lay the title out for it once Qt has taken it,
        // and see what the tray shows there once the slot has settled.
        QTimer::singleShot(0, this, [this] { refresh(); });
        readBackgroundSoon();
        return false;
    case QEvent::Paint: {
        QPainter painter(m_window);
        const QRect area = m_window->rect();
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(area, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (!m_rendered.isNull() && !m_blankForGrab) {
            QSize size = m_rendered.deviceIndependentSize().toSize();
            if (size.width() > area.width() || size.height() > area.height())
                size.scale(area.size(), Qt::KeepAspectRatio);
            const QRect target(QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(target, m_rendered);
        }
        // Qt's own painting would draw the image again, squeezed into a square.
        return true;
    }
    default:
        return false;
    }
}

QPixmap TrayStatusItem::renderTitle(const QString &title, const QIcon &image, float length, int height,
                                    const QColor &textColor)
{
    height = std::max(MinimumHeight, height);
    const int imageWidth = image.isNull() ? 0 : height;
    const int width = std::max(static_cast<int>(std::lround(length)), imageWidth + height);
    return TitleImage::render(title, image, QSize(width, height), TitleImage::Style{textColor, QColor()},
                              QGuiApplication::font());
}

void TrayStatusItem::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context)
        return;
    const QPoint position = QCursor::pos();
    Q_EMIT menuRequested(position);
    // A context request already opened the context menu.
    if (reason == QSystemTrayIcon::Trigger && menu())
        menu()->popup(position);
}
