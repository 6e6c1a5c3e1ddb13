#include "ClearWindow.h"

#include "WindowManager.h"

#include <QShowEvent>
#include <QTimer>

#include <algorithm>

ClearWindow::ClearWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool)
{
    // A frameless window has no shadow of its own; the translucent background leaves every
    // pixel the children do not paint clear.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // A tool window would otherwise not take the keyboard focus when clicked.
    setFocusPolicy(Qt::StrongFocus);
}

ClearWindow::~ClearWindow() = default;

void ClearWindow::setAlphaValue(double alpha)
{
    m_alphaValue = std::clamp(alpha, 0.0, 1.0);
    setWindowOpacity(m_alphaValue);
    Q_EMIT alphaValueChanged(m_alphaValue);
}

void ClearWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || !WindowManager::isAvailable())
        return;
    // The property before the window is mapped, the client messages again once the window
    // manager has taken it on.
    joinAllDesktops();
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            joinAllDesktops();
    });
}

void ClearWindow::joinAllDesktops()
{
    WindowManager::showOnAllDesktops(static_cast<quint32>(winId()));
}
