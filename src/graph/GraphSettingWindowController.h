#pragma once

#include "GraphWindowKey.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class GraphViewSetting;
class QAbstractButton;
class QAbstractSlider;
class QCheckBox;
class QColorDialog;
class QDoubleSpinBox;
class QLabel;
class QRadioButton;
class QWidget;
class UserDefaults;

namespace Ui {
class GraphSettingWindow;
}

// The settings window of one graph window (the form GraphSettingWindow.ui): line and
// background colour, resting opacity, threshold hiding with the threshold in the window's unit
// and the side it hides on. Every edit goes at once into the shared setting, by key, so the
// graph window follows while the user makes it; there is no cancel, and nothing is stored
// here: the setting is stored with its graph window. The controls follow the setting when it
// changes elsewhere.
//
// The window's position is remembered per graph window key in the group
// "ViewSettingWindow_<key>" (encoded as GraphViewSetting::groupName does) with the keys x and
// y, Qt's top-left position; it is written when the window closes.
class GraphSettingWindowController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(GraphSettingWindowController)

public:
    // The setting is the graph window's, not owned; it must outlive this controller.
    GraphSettingWindowController(GraphViewSetting *setting, const GraphWindowKey &key, UserDefaults &defaults,
                                 QObject *parent = nullptr);
    ~GraphSettingWindowController() override;

    // The group the window's position is kept under.
    static QString positionGroup(const QString &windowKey);

    QWidget *window() const { return m_window.get(); }
    GraphViewSetting *viewSetting() const { return m_viewSetting; }

    // Shows the window and brings it to the front; the first time at its remembered position
    // when that still lies on a screen.
    void showWindow();
    // The OK button: closes the window as its close control would.
    void settingSheetOk();
    // Off screen, its position noted in the defaults.
    void close();

    // The controls, for the window's users and its tests.
    QAbstractButton *lineColorButton() const;
    QAbstractButton *backgroundColorButton() const;
    QAbstractSlider *alphaSlider() const;
    QCheckBox *useThresholdBox() const;
    QDoubleSpinBox *thresholdField() const;
    QLabel *unitLabel() const;
    QRadioButton *hideAboveButton() const;
    QRadioButton *hideBelowButton() const;
    QAbstractButton *okButton() const;
    // The colour chooser while one is open, else none.
    QColorDialog *colorDialog() const;

    // Opens the colour chooser for "lineColor" or "backgroundColor": the colour follows the
    // choice while it is made, and Cancel puts back the one it started from.
    void chooseColor(const QString &key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showValues();
    void showValue(const QString &key);
    void rememberPosition();
    void restorePosition();

    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<Ui::GraphSettingWindow> m_ui;
    QPointer<GraphViewSetting> m_viewSetting;
    GraphWindowKey m_key;
    UserDefaults &m_defaults;
    QPointer<QColorDialog> m_colorDialog;
    bool m_positionRestored = false;
};
