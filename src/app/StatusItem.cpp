/*
 * Setters store the value, call refresh() so that the back end redraws, then emit changed().
 * Title, length and notice skip this for an equal value; setMenu() refreshes without emitting.
 */
#include "StatusItem.h"

#include <QMenu>

void StatusItem::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    refresh();
    Q_EMIT changed();
}

void StatusItem::setImage(const QIcon &image)
{
    // Icons compare by identity; treat two null icons as the same.
    if (image.isNull() && m_image.isNull())
        return;
    // Any icon that is not null redraws, even the one already set.
    m_image = image;
    refresh();
    Q_EMIT changed();
}

void StatusItem::setLength(float points)
{
    if (m_length == points)
        return;
    m_length = points;
    refresh();
    Q_EMIT changed();
}

void StatusItem::setNotice(const QString &notice)
{
    if (m_notice == notice)
        return;
    m_notice = notice;
    refresh();
    Q_EMIT changed();
}

QString StatusItem::toolTip() const
{
    if (m_notice.isEmpty())
        return m_title;
    // Otherwise the notice would follow a blank line.
    if (m_title.isEmpty())
        return m_notice;
    return m_title + u'\n' + m_notice;
}

void StatusItem::setMenu(QMenu *menu)
{
    m_menu = menu;
    refresh();
}
