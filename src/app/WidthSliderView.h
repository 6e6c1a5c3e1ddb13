#pragma once

#include <QWidget>
#include <memory>

class QLabel;
class QSlider;

namespace Ui {
class WidthSliderView;
}

// The view inside the preference menu's width entry: a label and the slider that sets the
// status item's width in points.
class WidthSliderView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(WidthSliderView)

public:
    explicit WidthSliderView(QWidget *parent = nullptr);
    ~WidthSliderView() override;

    QLabel *widthTextLabel() const;
    QSlider *widthSlider() const;

private:
    std::unique_ptr<Ui::WidthSliderView> m_ui;
};
