/*
 * Builds the widget from its Designer form.
 */
#include "WidthSliderView.h"

#include "ui_WidthSliderView.h"

WidthSliderView::WidthSliderView(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::WidthSliderView>())
{
    m_ui->setupUi(this);
}

// Defaulted here because unique_ptr needs the complete Ui type to delete it.
WidthSliderView::~WidthSliderView() = default;

QLabel *WidthSliderView::widthTextLabel() const
{
    return m_ui->widthTextLabel;
}

QSlider *WidthSliderView::widthSlider() const
{
    return m_ui->widthSlider;
}
