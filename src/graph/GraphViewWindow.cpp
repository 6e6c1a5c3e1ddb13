#include "GraphViewWindow.h"

#include "GraphViewSetting.h"
#include "ui_GraphWindow.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPalette>

#include <algorithm>

GraphViewWindow::GraphViewWindow(QWidget *parent)
    : DraggableClearWindow(parent)
    , m_ui(std::make_unique<Ui::GraphWindow>())
{
    m_ui->setupUi(this);
    // Only the buttons take the mouse: a press anywhere else reaches the window and moves or
    // resizes it. A view added to the graph area later is covered by this too.
    for (QWidget *passive : {static_cast<QWidget *>(m_ui->graphArea), static_cast<QWidget *>(m_ui->titleField),
                             static_cast<QWidget *>(m_ui->lastValueField)})
        passive->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_ui->titleField->setAttribute(Qt::WA_TranslucentBackground);
    m_ui->lastValueField->setAttribute(Qt::WA_TranslucentBackground);
    m_ui->buttonHolder->setAttribute(Qt::WA_TranslucentBackground);
    // Hidden with its buttons, so that it is left out of every repaint while the pointer is
    // elsewhere; it keeps its place, so the title's room does not change with the hover.
    QSizePolicy holderPolicy = m_ui->buttonHolder->sizePolicy();
    holderPolicy.setRetainSizeWhenHidden(true);
    m_ui->buttonHolder->setSizePolicy(holderPolicy);

    m_changeAlphaTimer.setSingleShot(true);
    m_changeAlphaTimer.setInterval(FadeStepIntervalMs);
    connect(&m_changeAlphaTimer, &QTimer::timeout, this, &GraphViewWindow::changeAlphaValue);

    // Fully transparent (faded out by the threshold, or resting at 0), the window shows
    // nothing: it is not redrawn at every snapshot. The first step back above 0 enables
    // updates again, which redraws it once with what it holds by then.
    connect(this, &ClearWindow::alphaValueChanged, this, [this](double alpha) {
        const bool seen = alpha > 0;
        if (updatesEnabled() != seen)
            setUpdatesEnabled(seen);
    });

    setButtonsVisible(false);
    updateBackgroundAlphaValue();
}

GraphViewWindow::~GraphViewWindow() = default;

QLabel *GraphViewWindow::titleField() const
{
    return m_ui->titleField;
}

QLabel *GraphViewWindow::lastValueField() const
{
    return m_ui->lastValueField;
}

QAbstractButton *GraphViewWindow::closeButton() const
{
    return m_ui->closeButton;
}

QAbstractButton *GraphViewWindow::settingButton() const
{
    return m_ui->settingButton;
}

QWidget *GraphViewWindow::graphArea() const
{
    return m_ui->graphArea;
}

GraphViewSetting *GraphViewWindow::viewSetting() const
{
    return m_viewSetting.data();
}

void GraphViewWindow::setViewSetting(GraphViewSetting *setting)
{
    if (m_viewSetting)
        disconnect(m_viewSetting, nullptr, this, nullptr);
    m_viewSetting = setting;
    if (!setting)
        return;
    connect(setting, &GraphViewSetting::valueChanged, this, [this](const QString &key) {
        if (key == QLatin1String("characterColor"))
            applyCharacterColor();
    });
    applyCharacterColor();
}

void GraphViewWindow::applyCharacterColor()
{
    // The texts and the buttons' glyphs take the setting's text colour, so that they read on
    // the graph's background.
    const QColor color = m_viewSetting->characterColor();
    for (QWidget *widget : {static_cast<QWidget *>(m_ui->titleField), static_cast<QWidget *>(m_ui->lastValueField),
                            static_cast<QWidget *>(m_ui->closeButton), static_cast<QWidget *>(m_ui->settingButton)}) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::ButtonText, color);
        widget->setPalette(palette);
    }
}

void GraphViewWindow::updateBackgroundAlphaValue()
{
    setAlphaValue(m_viewSetting ? m_viewSetting->alphaWithoutPoint() : 0.0);
}

void GraphViewWindow::changeAlphaValueTo(float alpha, int steps)
{
    m_targetAlphaValue = alpha;
    m_countAlphaChange = std::max(steps, 1);
    m_changeAlphaTimer.stop();
    changeAlphaValue();
}

void GraphViewWindow::changeAlphaValue()
{
    if (m_countAlphaChange <= 0)
        return;
    setAlphaValue(WindowGeometry::fadeStep(alphaValue(), m_targetAlphaValue, m_countAlphaChange));
    --m_countAlphaChange;
    if (m_countAlphaChange > 0)
        m_changeAlphaTimer.start();
    else
        m_changeAlphaTimer.stop();
}

void GraphViewWindow::changeWindowAlphaWithoutPointed()
{
    float target = 0;
    if (m_viewSetting && !(m_viewSetting->useThreshold() && m_underThreshold))
        target = m_viewSetting->alphaWithoutPoint();
    changeAlphaValueTo(target, FadeSteps);
}

void GraphViewWindow::setUnderThreshold(bool under)
{
    if (!m_viewSetting || !m_viewSetting->useThreshold() || under == m_underThreshold)
        return;
    m_underThreshold = under;
    changeWindowAlphaWithoutPointed();
}

void GraphViewWindow::setButtonsVisible(bool visible)
{
    m_ui->closeButton->setVisible(visible);
    m_ui->settingButton->setVisible(visible);
    m_ui->buttonHolder->setVisible(visible);
}

void GraphViewWindow::hoverEntered()
{
    // Back over the window before the button is released: no fade back at the release.
    m_changeAlphaAtMouseUp = false;
    changeAlphaValueTo(m_viewSetting ? m_viewSetting->alphaAtPoint() : 0.0f, FadeSteps);
    setButtonsVisible(true);
}

void GraphViewWindow::hoverExited()
{
    if (!m_viewSetting)
        return;
    if (isResizing()) {
        m_changeAlphaAtMouseUp = true;
        return;
    }
    changeWindowAlphaWithoutPointed();
    setButtonsVisible(false);
}

void GraphViewWindow::windowEntered()
{
    if (m_windowTrackingInstalled)
        hoverEntered();
    DraggableClearWindow::windowEntered();
}

void GraphViewWindow::windowExited()
{
    if (m_windowTrackingInstalled)
        hoverExited();
    DraggableClearWindow::windowExited();
}

void GraphViewWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_changeAlphaAtMouseUp) {
        changeWindowAlphaWithoutPointed();
        setButtonsVisible(false);
        m_changeAlphaAtMouseUp = false;
    }
    DraggableClearWindow::mouseReleaseEvent(event);
}

bool GraphViewWindow::applicationActive() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void GraphViewWindow::updateTrackingRect()
{
    // Only the first run counts as a notification of the whole window: later ones find it
    // installed and leave the appearance alone.
    if (!m_windowTrackingInstalled) {
        if (applicationActive())
            hoverEntered();
        else
            hoverExited();
    }
    m_windowTrackingInstalled = true;
    DraggableClearWindow::updateTrackingRect();
}
