#pragma once

#include "DraggableClearWindow.h"

#include <QPointer>
#include <QTimer>

#include <memory>

class GraphViewSetting;
class QAbstractButton;
class QLabel;

namespace Ui {
class GraphWindow;
}

// The window of one graph (the form GraphWindow.ui on a DraggableClearWindow). It rests at
// the setting's alphaWithoutPoint, fades to alphaAtPoint and shows its close and settings
// buttons while the pointer is over it, and fades out completely while threshold hiding is
// on and the reading is on the hiding side. Fades take ten steps 0.05 s apart, each an equal
// share of the distance left; a fade changes the window's opacity and nothing else, so the
// graph is not redrawn for it. While the opacity is 0 the window is not redrawn at all.
class GraphViewWindow : public DraggableClearWindow {
    Q_OBJECT
    Q_DISABLE_COPY(GraphViewWindow)
    Q_PROPERTY(bool underThreshold READ underThreshold WRITE setUnderThreshold)

public:
    // Every fade in the application takes this many steps, this far apart.
    static constexpr int FadeSteps = 10;
    static constexpr int FadeStepIntervalMs = 50;

    // Transparent (0.0) until a setting is attached and updateBackgroundAlphaValue runs.
    explicit GraphViewWindow(QWidget *parent = nullptr);
    ~GraphViewWindow() override;

    QLabel *titleField() const;
    QLabel *lastValueField() const;
    QAbstractButton *closeButton() const;
    QAbstractButton *settingButton() const;
    // Where the graph view goes: it has a zero-margin layout that fills the window, and it
    // lies beneath the title and value texts, which draw over the graph. It lets the mouse
    // through to the window (the view added to it included), so a drag on the graph moves
    // the window.
    QWidget *graphArea() const;

    // The setting read for the opacities and the threshold rules; not owned. The texts and
    // the buttons follow its characterColor.
    GraphViewSetting *viewSetting() const;
    void setViewSetting(GraphViewSetting *setting);

    // Sets the resting opacity at once, without a fade (0.0 without a setting).
    void updateBackgroundAlphaValue();
    // A fade to `alpha` in `steps` steps (at least 1): the first at once, the rest on a
    // single-shot timer. A running fade is abandoned where it stands.
    void changeAlphaValueTo(float alpha, int steps);
    // Fades to 0.0 when threshold hiding is on and the reading is on the hiding side, else to
    // the resting opacity.
    void changeWindowAlphaWithoutPointed();
    // Set by the controller. Ignored while the setting's useThreshold is false; an unchanged
    // value does nothing; a change fades to the matching appearance even under the pointer.
    void setUnderThreshold(bool under);
    bool underThreshold() const { return m_underThreshold; }

    // The first run brings the appearance in line with whether the application is active
    // (hovered, else resting or hidden with the buttons hidden); later runs (after every
    // resize by the pointer) change no opacity and no button. Then the zones are installed.
    void updateTrackingRect() override;

    // A fade is running: steps remain.
    bool isFading() const { return m_countAlphaChange > 0; }
    float targetAlphaValue() const { return m_targetAlphaValue; }
    // The pointer left during a resize: the fade back waits for the button's release.
    bool changeAlphaAtMouseUp() const { return m_changeAlphaAtMouseUp; }

protected:
    // Whether the application is active, for the first updateTrackingRect.
    virtual bool applicationActive() const;

    void windowEntered() override;
    void windowExited() override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void changeAlphaValue();
    void setButtonsVisible(bool visible);
    void applyCharacterColor();
    void hoverEntered();
    void hoverExited();

    std::unique_ptr<Ui::GraphWindow> m_ui;
    QPointer<GraphViewSetting> m_viewSetting;
    QTimer m_changeAlphaTimer;
    int m_countAlphaChange = 0;
    float m_targetAlphaValue = 0;
    bool m_underThreshold = false;
    bool m_changeAlphaAtMouseUp = false;
    // Whether the whole-window tracking is installed: the first updateTrackingRect did run.
    bool m_windowTrackingInstalled = false;
};
