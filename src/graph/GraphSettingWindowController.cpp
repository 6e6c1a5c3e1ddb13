/*
 * Ties the controls of one settings form to a shared setting, in both directions and by key. An
 * edit runs from a control's signal to setValueForKey; a change reported by the setting runs
 * through showValue back to the control, with the signals of the value controls blocked so that
 * showing a value does not write it again. Colours take a detour through a chooser dialog that
 * writes while the user picks and restores the old colour on Cancel. The window itself is hidden
 * and shown again rather than rebuilt, and an event filter notes its position when it closes.
 */
#include "GraphSettingWindowController.h"

#include "GraphViewSetting.h"
#include "UserDefaults.h"
#include "ui_GraphSettingWindow.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSignalBlocker>

#include <cmath>

namespace {

// Edits and refreshes meet through these strings: showValue passes over a key it does not know, so
// a spelling that differs from the setting's would leave a control stale without any error.
const QString kLineColor = QStringLiteral("lineColor");
const QString kBackgroundColor = QStringLiteral("backgroundColor");
const QString kAlphaWithoutPoint = QStringLiteral("alphaWithoutPoint");
const QString kUseThreshold = QStringLiteral("useThreshold");
const QString kThreshold = QStringLiteral("threshold");
const QString kThresholdType = QStringLiteral("thresholdType");

// A swatch of the colour, over a checkerboard so that a translucent one shows as such.
QIcon swatch(const QColor &color)
{
    QPixmap pixmap(32, 16);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    // Squares of 4 by 4, every second column shifted down by one: x 0 paints at y 0 and 8, x 4 at
    // y 4 and 12.
    for (int x = 0; x < 32; x += 4)
        for (int y = (x / 4) % 2 * 4; y < 16; y += 8)
            painter.fillRect(x, y, 4, 4, Qt::lightGray);
    painter.fillRect(pixmap.rect(), color);
    painter.setPen(Qt::darkGray);
    // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so both are
    // reduced by 1 to keep the right and bottom lines on the pixmap.
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return QIcon(pixmap);
}

// The stored position: two whole numbers, else none.
std::optional<QPoint> storedPosition(const UserDefaults &defaults, const QString &group)
{
    bool okX = false;
    bool okY = false;
    const int x = defaults.objectForKey(group + QStringLiteral("/x")).toString().trimmed().toInt(&okX);
    const int y = defaults.objectForKey(group + QStringLiteral("/y")).toString().trimmed().toInt(&okY);
    // Both numbers must parse; a text such as "12.5" fails toInt, and half a position is of no
    // use.
    if (!okX || !okY)
        return std::nullopt;
    return QPoint(x, y);
}

} // namespace

GraphSettingWindowController::GraphSettingWindowController(GraphViewSetting *setting, const GraphWindowKey &key,
                                                           UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_window(std::make_unique<QWidget>(nullptr, Qt::Window))
    , m_ui(std::make_unique<Ui::GraphSettingWindow>())
    , m_viewSetting(setting)
    , m_key(key)
    , m_defaults(defaults)
{
    // The form's initial values are set before any signal is connected, so they do not end up in
    // the setting.
    m_ui->setupUi(m_window.get());
    m_window->setWindowTitle(m_key.displayTitle);
    m_window->installEventFilter(this);
    m_ui->unitLabel->setText(m_key.dataUnit);

    connect(m_ui->lineColorButton, &QAbstractButton::clicked, this, [this] { chooseColor(kLineColor); });
    connect(m_ui->backgroundColorButton, &QAbstractButton::clicked, this, [this] { chooseColor(kBackgroundColor); });
    // The slider counts in hundredths: 35 is stored as 0.35. The setting is held by a QPointer, so
    // the check in each handler also covers one that has been destroyed.
    connect(m_ui->alphaSlider, &QAbstractSlider::valueChanged, this, [this](int value) {
        if (m_viewSetting)
            m_viewSetting->setValueForKey(kAlphaWithoutPoint, static_cast<float>(value) / 100.0f);
    });
    connect(m_ui->useThresholdBox, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_viewSetting)
            m_viewSetting->setValueForKey(kUseThreshold, on);
    });
    connect(m_ui->thresholdField, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        if (m_viewSetting)
            m_viewSetting->setValueForKey(kThreshold, static_cast<float>(value));
    });
    // Switching the choice toggles both buttons, one off and one on. Only the one going on writes:
    // 0 hides above the threshold, 1 below.
    connect(m_ui->hideAboveButton, &QAbstractButton::toggled, this, [this](bool on) {
        if (on && m_viewSetting)
            m_viewSetting->setValueForKey(kThresholdType, 0);
    });
    connect(m_ui->hideBelowButton, &QAbstractButton::toggled, this, [this](bool on) {
        if (on && m_viewSetting)
            m_viewSetting->setValueForKey(kThresholdType, 1);
    });
    connect(m_ui->okButton, &QAbstractButton::clicked, this, &GraphSettingWindowController::settingSheetOk);

    if (m_viewSetting)
        connect(m_viewSetting, &GraphViewSetting::valueChanged, this,
                [this](const QString &changed) { showValue(changed); });
    showValues();
}

GraphSettingWindowController::~GraphSettingWindowController()
{
    // The members are destroyed after this body. Events the window receives while it is torn down
    // must not reach eventFilter, which uses those members.
    m_window->removeEventFilter(this);
}

QString GraphSettingWindowController::positionGroup(const QString &windowKey)
{
    // Saving and restoring both take the group from here, so they cannot drift apart.
    return GraphViewSetting::groupName(QStringLiteral("ViewSettingWindow_"), windowKey);
}

QAbstractButton *GraphSettingWindowController::lineColorButton() const { return m_ui->lineColorButton; }
QAbstractButton *GraphSettingWindowController::backgroundColorButton() const { return m_ui->backgroundColorButton; }
QAbstractSlider *GraphSettingWindowController::alphaSlider() const { return m_ui->alphaSlider; }
QCheckBox *GraphSettingWindowController::useThresholdBox() const { return m_ui->useThresholdBox; }
QDoubleSpinBox *GraphSettingWindowController::thresholdField() const { return m_ui->thresholdField; }
QLabel *GraphSettingWindowController::unitLabel() const { return m_ui->unitLabel; }
QRadioButton *GraphSettingWindowController::hideAboveButton() const { return m_ui->hideAboveButton; }
QRadioButton *GraphSettingWindowController::hideBelowButton() const { return m_ui->hideBelowButton; }
QAbstractButton *GraphSettingWindowController::okButton() const { return m_ui->okButton; }
// The dialog deletes itself on closing, and the QPointer then reads as null.
QColorDialog *GraphSettingWindowController::colorDialog() const { return m_colorDialog.data(); }

void GraphSettingWindowController::showWindow()
{
    // Only the first showing restores; later ones leave the window where it was, even if the
    // stored position has been changed meanwhile.
    if (!m_positionRestored) {
        m_positionRestored = true;
        restorePosition();
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void GraphSettingWindowController::settingSheetOk()
{
    m_window->close();
}

void GraphSettingWindowController::close()
{
    // Rejecting counts as Cancel: a colour still being chosen goes back to the one it started
    // from.
    if (m_colorDialog)
        m_colorDialog->reject();
    m_window->close();
}

bool GraphSettingWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // Closing only hides the window (it lives as long as its graph window and shows the
    // setting as it is when shown again); its place is noted whoever closes it, the
    // application's quit included.
    if (watched == m_window.get() && event->type() == QEvent::Close && m_window->isVisible())
        rememberPosition();
    return QObject::eventFilter(watched, event);
}

void GraphSettingWindowController::rememberPosition()
{
    const QString group = positionGroup(m_key.windowKey);
    // pos() includes the window's decoration, and so does the move() in restorePosition;
    // geometry() here would shift the window by its title bar on each round.
    const QPoint position = m_window->pos();
    m_defaults.setInteger(group + QStringLiteral("/x"), position.x());
    m_defaults.setInteger(group + QStringLiteral("/y"), position.y());
}

void GraphSettingWindowController::restorePosition()
{
    const std::optional<QPoint> position = storedPosition(m_defaults, positionGroup(m_key.windowKey));
    if (!position)
        return;
    // A position on a screen that is gone would put the window out of reach: the window
    // system then chooses.
    const QRect frame(*position, m_window->size());
    // Any overlap is enough. On a single 1920 by 1080 screen at the origin, a window stored at x
    // 1900 is put back with 20 columns showing; one stored at x 2000 is not moved.
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen->geometry().intersects(frame)) {
            m_window->move(*position);
            return;
        }
    }
}

void GraphSettingWindowController::chooseColor(const QString &key)
{
    if (!m_viewSetting || (key != kLineColor && key != kBackgroundColor))
        return;
    // This must come before the colour is read below: rejecting an open chooser restores its
    // starting colour, and reading first would take the half-made choice as the original.
    if (m_colorDialog)
        m_colorDialog->reject();
    const QColor original = m_viewSetting->valueForKey(key).value<QColor>();
    auto *dialog = new QColorDialog(original, m_window.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The window's own chooser tells every colour on the way, so the graph follows it.
    dialog->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog);
    dialog->setWindowTitle(key == kLineColor ? m_ui->lineColorLabel->text() : m_ui->backgroundColorLabel->text());
    m_colorDialog = dialog;
    // The handlers run after this method has returned, so key, a reference here, is captured by
    // value.
    connect(dialog, &QColorDialog::currentColorChanged, this, [this, key](const QColor &color) {
        if (m_viewSetting && color.isValid())
            m_viewSetting->setValueForKey(key, color);
    });
    connect(dialog, &QColorDialog::colorSelected, this, [this, key](const QColor &color) {
        if (m_viewSetting && color.isValid())
            m_viewSetting->setValueForKey(key, color);
    });
    // Colours were written while the user picked, so Cancel has to write the original back;
    // closing the dialog by its window control is a rejection too.
    connect(dialog, &QDialog::rejected, this, [this, key, original] {
        if (m_viewSetting)
            m_viewSetting->setValueForKey(key, original);
    });
    // Returns at once and blocks only the settings window, so the graph can repaint with each
    // colour tried.
    dialog->open();
}

void GraphSettingWindowController::showValues()
{
    for (const QString &key : {kLineColor, kBackgroundColor, kAlphaWithoutPoint, kUseThreshold, kThreshold,
                               kThresholdType})
        showValue(key);
}

void GraphSettingWindowController::showValue(const QString &key)
{
    if (!m_viewSetting)
        return;
    // Showing a value is no edit of it.
    if (key == kLineColor) {
        m_ui->lineColorButton->setIcon(swatch(m_viewSetting->lineColor()));
        m_ui->lineColorButton->setText(m_viewSetting->lineColor().name());
    } else if (key == kBackgroundColor) {
        m_ui->backgroundColorButton->setIcon(swatch(m_viewSetting->backgroundColor()));
        // An opaque colour reads as #RRGGBB; otherwise alpha leads, so half-transparent black
        // reads as #80000000.
        m_ui->backgroundColorButton->setText(m_viewSetting->backgroundColor().name(
            m_viewSetting->backgroundColor().alpha() == 255 ? QColor::HexRgb : QColor::HexArgb));
    } else if (key == kAlphaWithoutPoint) {
        // The slider holds whole hundredths: an opacity of 0.356 is shown as 36, and without the
        // blocker that would be written back as 0.36.
        const QSignalBlocker blocker(m_ui->alphaSlider);
        m_ui->alphaSlider->setValue(static_cast<int>(std::lround(m_viewSetting->alphaWithoutPoint() * 100.0f)));
    } else if (key == kUseThreshold) {
        const QSignalBlocker blocker(m_ui->useThresholdBox);
        m_ui->useThresholdBox->setChecked(m_viewSetting->useThreshold());
    } else if (key == kThreshold) {
        // The spin box rounds to its decimals and keeps to its range; the blocker stops such an
        // adjusted value from replacing the stored threshold.
        const QSignalBlocker blocker(m_ui->thresholdField);
        m_ui->thresholdField->setValue(static_cast<double>(m_viewSetting->threshold()));
    } else if (key == kThresholdType) {
        // Checking one button unchecks the other, so both need blocking.
        const QSignalBlocker above(m_ui->hideAboveButton);
        const QSignalBlocker below(m_ui->hideBelowButton);
        // Every type other than 0 shows as hiding below.
        if (m_viewSetting->thresholdType() == 0)
            m_ui->hideAboveButton->setChecked(true);
        else
            m_ui->hideBelowButton->setChecked(true);
    }
}
