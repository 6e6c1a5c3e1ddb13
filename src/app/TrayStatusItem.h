#pragma once

#include "StatusItem.h"

#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>

class QMenu;

// The status item on the XEmbed tray: the tray shows an image, so the title's text is
// drawn into it beside the item's image; the tooltip holds the whole title. A click on the
// item opens its menu at the pointer.
class TrayStatusItem final : public StatusItem {
    Q_OBJECT
    Q_DISABLE_COPY(TrayStatusItem)

public:
    explicit TrayStatusItem(QObject *parent = nullptr);
    ~TrayStatusItem() override;

    void show() override;

    QSystemTrayIcon &trayIcon() { return m_tray; }
    // The image last handed to the tray.
    QPixmap renderedImage() const { return m_rendered; }

    // Renders title and image into a pixmap of the given height, width following length.
    static QPixmap renderTitle(const QString &title, const QIcon &image, float length, int height,
                               const QColor &textColor);

protected:
    void refresh() override;

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    int iconHeight() const;
    QColor textColor() const;

    QSystemTrayIcon m_tray;
    QPixmap m_rendered;
    QPointer<QMenu> m_attachedMenu;
};
