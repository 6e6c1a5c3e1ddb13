#include "TrayStatusItem.h"

#include <QCursor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Trays commonly draw 22 px icons; smaller text is not legible.
constexpr int MinimumHeight = 22;
constexpr int Padding = 1;
constexpr int MinimumPixelSize = 7;
constexpr int ReadablePixelSize = 10;
constexpr int LineHeight = 10; // the least a stacked line of text needs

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

    // The text fills the height it can and shrinks until it fits the width left. A tray
    // slot is often nearly square: several readings then go on lines of their own rather
    // than shrinking into one unreadable line.
    const QRect textArea(imageWidth + Padding, 0, width - imageWidth - 2 * Padding, height);
    auto fittedFont = [&](const QStringList &lines, int lineHeight) {
        // Measured once at the largest size and scaled, rather than shrunk step by step:
        // this runs at every change of the title.
        QFont font = painter.font();
        const int largest = std::max(MinimumPixelSize, lineHeight * 3 / 4);
        font.setPixelSize(largest);
        auto widest = [&] {
            const QFontMetrics metrics(font);
            int w = 0;
            for (const QString &line : lines)
                w = std::max(w, metrics.horizontalAdvance(line));
            return w;
        };
        const int needed = widest();
        if (needed > textArea.width() && needed > 0) {
            int size = std::max(MinimumPixelSize, largest * textArea.width() / needed);
            font.setPixelSize(size);
            while (size > MinimumPixelSize && widest() > textArea.width())
                font.setPixelSize(--size);
        }
        return font;
    };
    // Too small to read: the decimals go first (the tooltip keeps the whole title).
    QString text = title;
    if (fittedFont({text}, height).pixelSize() < ReadablePixelSize)
        text.replace(QRegularExpression(QStringLiteral("(\\d)[.,]\\d+")), QStringLiteral("\\1"));
    QStringList lines{text};
    const QStringList readings = text.split(QStringLiteral(" | "));
    const int maxLines = std::max(1, height / LineHeight);
    QFont font = fittedFont(lines, height);
    if (readings.size() > 1 && maxLines > 1
        && QFontMetrics(font).horizontalAdvance(text) > textArea.width()) {
        lines = readings.mid(0, maxLines);
        font = fittedFont(lines, height / static_cast<int>(lines.size()));
    }
    painter.setFont(font);
    painter.setPen(textColor);
    const int lineHeight = height / static_cast<int>(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRect area(textArea.x(), static_cast<int>(i) * lineHeight, textArea.width(), lineHeight);
        painter.drawText(area, Qt::AlignCenter, QFontMetrics(font).elidedText(lines[i], Qt::ElideRight, area.width()));
    }
    return pixmap;
}

void TrayStatusItem::refresh()
{
    if (menu() != m_attachedMenu) {
        m_attachedMenu = menu();
        // The tray's own right-click handling shows this menu; a left click is ours.
        m_tray.setContextMenu(m_attachedMenu);
    }
    // The tray host scales the image into its slot: draw it at the slot's width when the tray
    // says how wide that is, so the text is not shrunk after it was laid out.
    const QRect slot = m_tray.geometry();
    const float width = slot.isValid() && slot.width() > 0 ? static_cast<float>(slot.width()) : length();
    m_rendered = renderTitle(title(), image(), width, iconHeight(), textColor());
    m_tray.setIcon(m_rendered.isNull() ? QIcon() : QIcon(m_rendered));
    m_tray.setToolTip(toolTip());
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
