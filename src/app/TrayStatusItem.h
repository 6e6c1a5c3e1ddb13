#pragma once

#include "StatusItem.h"
#include "TitleImage.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>

class QMenu;
class QTimer;
class QWidget;
class SystemTrayWatch;

// The status item on the XEmbed tray: the tray shows an image, so the title's text is
// drawn into it beside the item's image; the tooltip holds the whole title. A click on the
// item opens its menu at the pointer.
//
// The text is drawn in a colour that reads on the tray: the one the tray asks for
// (_NET_SYSTEM_TRAY_COLORS), else black or white against the background seen under the
// icon, else light text with a dark outline; titleTextColor overrides them. Qt's tray icon
// window is painted here (its own painting would scale the image into a square and keep the
// background it saw first), and its size hints ask the tray for a slot as wide as the title,
// which trays that honour them give.
class TrayStatusItem final : public StatusItem {
    Q_OBJECT
    Q_DISABLE_COPY(TrayStatusItem)
    Q_PROPERTY(QColor titleTextColor READ titleTextColor WRITE setTitleTextColor)

public:
    explicit TrayStatusItem(QObject *parent = nullptr);
    ~TrayStatusItem() override;

    void show() override;

    QSystemTrayIcon &trayIcon() { return m_tray; }
    // The image last handed to the tray.
    QPixmap renderedImage() const { return m_rendered; }
    // How the text is drawn now.
    TitleImage::Style style() const { return m_style; }
    // The slot width last asked of the tray; 0 before one was asked.
    int requestedWidth() const { return m_requestedWidth; }

    // Invalid: chosen from the tray.
    QColor titleTextColor() const { return m_chosenColor; }
    void setTitleTextColor(const QColor &color);

    // Renders title and image into a pixmap of the given height, width following length.
    static QPixmap renderTitle(const QString &title, const QIcon &image, float length, int height,
                               const QColor &textColor);

protected:
    void refresh() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void onTrayChanged();
    void attachToTrayWindow();
    void readBackgroundSoon();
    void readBackground();
    void askForWidth();
    QSize slotSize() const;

    QSystemTrayIcon m_tray;
    QPixmap m_rendered;
    QPointer<QMenu> m_attachedMenu;
    SystemTrayWatch *m_watch = nullptr;
    // Qt's window for the icon, once it can be found; painted and sized here.
    QPointer<QWidget> m_window;
    // What the tray shows beneath the icon, read once per size and tray.
    QImage m_background;
    QTimer *m_grabTimer = nullptr;
    bool m_blankForGrab = false;
    QColor m_chosenColor;
    TitleImage::Style m_style;
    int m_requestedWidth = 0;
    QString m_requestedShape;
    // The width of the widest title of one form: laid out again only when the form, the
    // slot's height or the font changes, not at every snapshot.
    struct FormWidth {
        QString zeros;
        int height = -1;
        bool withImage = false;
        QFont font;
        int width = 0;
    };
    FormWidth m_formWidth;
    // What m_rendered shows: drawn again only when one of these changes, not at every snapshot.
    struct Drawn {
        QString title;
        qint64 imageKey = 0;
        QSize size;
        TitleImage::Style style;
        bool operator==(const Drawn &other) const
        {
            return title == other.title && imageKey == other.imageKey && size == other.size && style == other.style;
        }
    };
    Drawn m_drawn;
};
