#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QMenu>

// The controller's item in the desktop's status area: a title text, an image, a length in
// points and an attached menu. Back ends differ in how they show it (a tray icon rendered
// from the title, a panel label, nothing at all for --print-title); the controller sees
// only this interface.
class StatusItem : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(StatusItem)

public:
    explicit StatusItem(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QIcon image() const { return m_image; }
    void setImage(const QIcon &image);
    float length() const { return m_length; }
    void setLength(float points);
    QMenu *menu() const { return m_menu; }
    void setMenu(QMenu *menu);
    void setHighlightMode(bool on) { m_highlightMode = on; }
    bool highlightMode() const { return m_highlightMode; }
    // A line that the tooltip shows below the title, such as a failure to save the settings;
    // empty for none.
    QString notice() const { return m_notice; }
    void setNotice(const QString &notice);
    // The title, and the notice on a line of its own.
    QString toolTip() const;

    // Shows the item (a back end that draws nothing ignores it).
    virtual void show() {}

Q_SIGNALS:
    void changed();
    // The user asks for the menu at this global position (a click on the item).
    void menuRequested(const QPoint &globalPosition);

protected:
    // A back end redraws from title(), image() and length() here.
    virtual void refresh() {}

private:
    QString m_title;
    QIcon m_image;
    float m_length = 0.0f;
    QPointer<QMenu> m_menu;
    bool m_highlightMode = false;
    QString m_notice;
};
