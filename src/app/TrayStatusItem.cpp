#include "TrayStatusItem.h"

#include <QCursor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

// Trays commonly draw 22 px icons; smaller text is not legible.
constexpr int MinimumHeight = 22;
constexpr int Padding = 2;

} // namespace

TrayStatusItem::TrayStatusItem(QObject *parent)
    : StatusItem(parent)
{
    connect(&m_tray, &QSystemTrayIcon::activated, this, &TrayStatusItem::onActivated);
}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::show()
{
    refresh();
    m_tray.show();
}

int TrayStatusItem::iconHeight() const
{
    const QRect geometry = m_tray.geometry();
    return std::max(MinimumHeight, geometry.isValid() ? geometry.height() : 0);
}

QColor TrayStatusItem::textColor() const
{
    // The panel usually follows the desktop's colour scheme: light text on a dark one.
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
}

QPixmap TrayStatusItem::renderTitle(const QString &title, const QIcon &image, float length, int height,
                                    const QColor &textColor)
{
    height = std::max(MinimumHeight, height);
    if (title.isEmpty()) {
        if (image.isNull())
            return {};
        return image.pixmap(QSize(height, height));
    }

    const int imageWidth = image.isNull() ? 0 : height;
    const int width = std::max(static_cast<int>(std::lround(length)), imageWidth + height);
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (!image.isNull())
        image.paint(&painter, QRect(0, 0, height, height));

    // The text fills the height it can and shrinks until it fits the width left.
    const QRect textArea(imageWidth + Padding, 0, width - imageWidth - 2 * Padding, height);
    QFont font = painter.font();
    int pixelSize = std::max(8, height * 3 / 5);
    font.setPixelSize(pixelSize);
    while (pixelSize > 8 && QFontMetrics(font).horizontalAdvance(title) > textArea.width()) {
        font.setPixelSize(--pixelSize);
    }
    painter.setFont(font);
    painter.setPen(textColor);
    const QString shown = QFontMetrics(font).elidedText(title, Qt::ElideRight, textArea.width());
    painter.drawText(textArea, Qt::AlignCenter, shown);
    return pixmap;
}

void TrayStatusItem::refresh()
{
    if (menu() != m_attachedMenu) {
        m_attachedMenu = menu();
        // The tray's own right-click handling shows this menu; a left click is ours.
        m_tray.setContextMenu(m_attachedMenu);
    }
    m_rendered = renderTitle(title(), image(), length(), iconHeight(), textColor());
    m_tray.setIcon(m_rendered.isNull() ? QIcon() : QIcon(m_rendered));
    m_tray.setToolTip(title());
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
