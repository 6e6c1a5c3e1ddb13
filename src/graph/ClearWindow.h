#pragma once

#include <QWidget>

// A borderless top-level window with a transparent background that floats above ordinary
// windows, has no taskbar entry and stands on every desktop; only what its children draw is
// seen. Its opacity applies to the whole window and is kept here as well, since QWidget
// reads its own back in steps of 1/255 and fades need the value they set.
class ClearWindow : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(ClearWindow)

public:
    explicit ClearWindow(QWidget *parent = nullptr);
    ~ClearWindow() override;

    // The opacity last set, 0 (invisible) to 1 (opaque); 1 until set.
    double alphaValue() const { return m_alphaValue; }
    // Sets the window's opacity (on X11 _NET_WM_WINDOW_OPACITY, which a compositor applies).
    // Values outside 0...1 are held at the nearer end.
    void setAlphaValue(double alpha);

Q_SIGNALS:
    // Every setting of the opacity, also of an unchanged value.
    void alphaValueChanged(double alpha);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void joinAllDesktops();

    double m_alphaValue = 1.0;
};
