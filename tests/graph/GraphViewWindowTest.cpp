#include "GuiApplication.h"
#include "GraphViewWindow.h"
#include "GraphViewSetting.h"
#include "GraphTextField.h"
#include "GraphView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The offscreen platform cannot set a window's opacity and says so at every step of every
// fade; only that notice is dropped.
QtMessageHandler previousHandler = nullptr;

void dropOpacityNotice(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message == QLatin1String("This plugin does not support setting window opacity"))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

void ensureApplication()
{
    corvane::test::ensureGuiApplication();
    static const bool installed = [] {
        previousHandler = qInstallMessageHandler(dropOpacityNotice);
        return true;
    }();
    Q_UNUSED(installed);
}

// Fades take 0.45 s; this only bounds a hang, it measures nothing.
constexpr int GenerousMs = 10000;

// The application's state decides the first appearance; the test says which it is.
class TestWindow final : public GraphViewWindow {
public:
    bool active = false;

protected:
    bool applicationActive() const override { return active; }
};

// A stand-in for the graph view that counts its repaints.
class CountingView final : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

class GraphViewWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        m_setting = std::make_unique<GraphViewSetting>();
        m_window = std::make_unique<TestWindow>();
        m_window->setResizable(true);
        m_window->setViewSetting(m_setting.get());
        m_window->updateBackgroundAlphaValue();
        m_window->setDesktopFrame(QRectF(100, 100, 200, 70));
        m_alphas = std::make_unique<QSignalSpy>(m_window.get(), &ClearWindow::alphaValueChanged);
    }

    // Every opacity set since SetUp (or the last clear), in order.
    std::vector<double> alphas() const
    {
        std::vector<double> values;
        for (const QList<QVariant> &arguments : *m_alphas)
            values.push_back(arguments.at(0).toDouble());
        return values;
    }
    bool waitForFadeEnd() { return QTest::qWaitFor([this] { return !m_window->isFading(); }, GenerousMs); }
    // Shown: not hidden themselves, and on screen while the window is (nothing around them hidden).
    bool buttonsShown() const
    {
        for (QAbstractButton *button : {m_window->closeButton(), m_window->settingButton()}) {
            if (button->isHidden() || (m_window->isVisible() && !button->isVisible()))
                return false;
        }
        return true;
    }
    bool buttonsHidden() const { return m_window->closeButton()->isHidden() && m_window->settingButton()->isHidden(); }
    void showAndInstall(bool active)
    {
        m_window->active = active;
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->updateTrackingRect();
        ASSERT_TRUE(waitForFadeEnd());
        m_alphas->clear();
    }
    void enter(QPoint local)
    {
        const QPointF at(local);
        QEnterEvent event(at, at, m_window->mapToGlobal(at));
        QApplication::sendEvent(m_window.get(), &event);
    }
    void leave()
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(m_window.get(), &event);
    }
    void mouse(QEvent::Type type, QPointF global, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, m_window->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(m_window.get(), &event);
    }

    std::unique_ptr<GraphViewSetting> m_setting;
    std::unique_ptr<TestWindow> m_window;
    std::unique_ptr<QSignalSpy> m_alphas;
};

TEST_F(GraphViewWindowTest, StartsTransparentAndTakesTheRestingAlphaAtOnce)
{
    GraphViewWindow bare;
    EXPECT_EQ(bare.alphaValue(), 0.0);
    EXPECT_FALSE(bare.underThreshold());
    EXPECT_FALSE(bare.isResizing());
    EXPECT_TRUE(bare.closeButton()->isHidden());
    bare.updateBackgroundAlphaValue(); // no setting: still 0
    EXPECT_EQ(bare.alphaValue(), 0.0);

    EXPECT_DOUBLE_EQ(m_window->alphaValue(), 0.55f);
    m_setting->setAlphaWithoutPoint(0.3f);
    m_window->updateBackgroundAlphaValue();
    EXPECT_EQ(alphas(), std::vector<double>{0.3f});
}

TEST_F(GraphViewWindowTest, FadeTakesTenEqualSteps)
{
    m_window->changeAlphaValueTo(1.0f, GraphViewWindow::FadeSteps);
    // The first step at once.
    ASSERT_EQ(alphas().size(), 1u);
    EXPECT_NEAR(alphas().front(), 0.595, 1e-6);
    EXPECT_TRUE(m_window->isFading());
    ASSERT_TRUE(waitForFadeEnd());
    const std::vector<double> values = alphas();
    ASSERT_EQ(values.size(), 10u);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(values[i], 0.55 + 0.045 * double(i + 1), 1e-6) << "step " << i + 1;
    EXPECT_EQ(values.back(), 1.0);
    // Nothing is left pending.
    QTest::qWait(3 * GraphViewWindow::FadeStepIntervalMs);
    EXPECT_EQ(alphas().size(), 10u);
}

TEST_F(GraphViewWindowTest, FadeRepaintsNothing)
{
    auto *view = new CountingView;
    m_window->graphArea()->layout()->addWidget(view);
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->paints > 0; }, GenerousMs));
    QApplication::processEvents();
    view->paints = 0;
    m_window->changeAlphaValueTo(1.0f, GraphViewWindow::FadeSteps);
    ASSERT_TRUE(waitForFadeEnd());
    QApplication::processEvents();
    EXPECT_EQ(alphas().size(), 10u);
    EXPECT_EQ(view->paints, 0);
}

// The graph under the texts is redrawn at every snapshot, and the texts with it: they are drawn
// anew only when they or their look change, and look as a plain label's would.
// Faded out by the threshold the window shows nothing, so new histories do not redraw it;
// the fade back redraws it once, with the newest history, before its first visible step.
TEST_F(GraphViewWindowTest, AFadedOutWindowIsNotRedrawnUntilItFadesBackIn)
{
    auto *view = new CountingView;
    m_window->graphArea()->layout()->addWidget(view);
    showAndInstall(false);
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->paints > 0; }, GenerousMs));
    m_setting->setUseThreshold(true);
    m_window->setUnderThreshold(true);
    ASSERT_TRUE(waitForFadeEnd());
    ASSERT_EQ(m_window->alphaValue(), 0.0);
    QApplication::processEvents();

    view->paints = 0;
    for (int i = 0; i < 3; ++i) {
        view->update();
        m_window->lastValueField()->setText(QString::number(i));
        QApplication::processEvents();
    }
    EXPECT_EQ(view->paints, 0);

    m_window->setUnderThreshold(false);
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->paints > 0; }, GenerousMs));
    ASSERT_TRUE(waitForFadeEnd());
    QApplication::processEvents();
    EXPECT_EQ(view->paints, 1);
    EXPECT_NEAR(m_window->alphaValue(), 0.55, 1e-6);
}

TEST_F(GraphViewWindowTest, TextsAreDrawnAnewOnlyWhenTheyChange)
{
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    auto *title = qobject_cast<GraphTextField *>(m_window->titleField());
    ASSERT_TRUE(title);
    title->setText(QStringLiteral("CPU Usage & more"));
    m_window->repaint();
    const int first = title->renders();
    EXPECT_GE(first, 1);

    // The graph redrawn under it: the text is drawn once more to be kept, then comes from what
    // was kept.
    m_window->repaint();
    EXPECT_EQ(title->renders(), first + 1);
    m_window->repaint();
    m_window->repaint();
    EXPECT_EQ(title->renders(), first + 1);
    // A new text, a new colour: drawn at once.
    title->setText(QStringLiteral("Core #1"));
    m_window->repaint();
    EXPECT_EQ(title->renders(), first + 2);
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    title->setPalette(palette);
    m_window->repaint();
    EXPECT_EQ(title->renders(), first + 3);
}

// What a field draws, keeps and puts back looks as a plain label with the same text would, for
// the title's and the last value's alignments, after a new text, a text gone and a new size of
// the window (the kept drawing is reused or made anew).
TEST_F(GraphViewWindowTest, TextsLookAsAPlainLabelsWould)
{
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    const auto drawn = [](QWidget *widget) {
        QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const auto plainAs = [&drawn](const QLabel *field) {
        QLabel plain;
        plain.setTextFormat(Qt::PlainText);
        plain.setText(field->text());
        plain.setFont(field->font());
        plain.setPalette(field->palette());
        plain.setAlignment(field->alignment());
        plain.setMargin(field->margin());
        plain.setAttribute(Qt::WA_TranslucentBackground);
        plain.resize(field->size());
        return drawn(&plain);
    };
    struct Case {
        const char *name;
        QSize window;
        QString text;
    };
    const Case cases[] = {
        {"a title", {200, 70}, QStringLiteral("CPU Usage & more")},
        {"a value", {200, 70}, QStringLiteral("123.4 KB/s")},
        {"a degree sign", {200, 70}, QStringLiteral("45.0\u2103")},
        {"no text", {200, 70}, QString()},
        {"a text again", {200, 70}, QStringLiteral("0.0%")},
        {"a larger window", {320, 120}, QStringLiteral("12.3%")},
        {"wider than the field", {120, 42}, QStringLiteral("a rather long process name for a small window")},
    };
    for (QLabel *label : {m_window->titleField(), m_window->lastValueField()}) {
        auto *field = qobject_cast<GraphTextField *>(label);
        ASSERT_TRUE(field);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(field->objectName().toUtf8()) + ": " + c.name);
            m_window->setDesktopFrame(QRectF(QPointF(100, 100), QSizeF(c.window)));
            field->setText(c.text);
            QApplication::processEvents();
            ASSERT_EQ(m_window->size(), c.window);
            // Drawn as it comes, drawn to be kept, put back from what was kept.
            const QImage plain = plainAs(field);
            for (int paint = 1; paint <= 3; ++paint)
                EXPECT_EQ(drawn(field), plain) << "paint " << paint;
        }
    }
}

// A snapshot gives the view a new history and the value a new text: what is repainted is the
// view and the title over it, not the window or the graph area beneath the view (it paints
// every pixel of its own), nor the holder of the hidden buttons.
TEST_F(GraphViewWindowTest, ANewHistoryRepaintsOnlyTheGraphAndWhatLiesOverIt)
{
    std::unique_ptr<GraphView> owned = GraphView::create(false);
    GraphView *view = owned.release();
    view->setViewSetting(m_setting.get());
    m_window->graphArea()->layout()->addWidget(view);
    m_window->titleField()->setText(QStringLiteral("CPU"));
    showAndInstall(false);
    ASSERT_TRUE(buttonsHidden());

    struct PaintLog : QObject {
        QList<QObject *> painted;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted.append(watched);
            return false;
        }
    } log;
    const QList<QWidget *> parts = m_window->findChildren<QWidget *>();
    m_window->installEventFilter(&log);
    for (QWidget *part : parts)
        part->installEventFilter(&log);

    // The first history is drawn whole. After it, a line in the lower half leaves the title at
    // the top as it was; one that reaches the top passes under the title, drawn again over it.
    log.painted.clear();
    view->setUsageCacheArray(QVariantList(10, 0.05));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.painted.contains(m_window->titleField()); }, GenerousMs));
    QApplication::processEvents();
    for (int snapshot = 0; snapshot < 4; ++snapshot) {
        log.painted.clear();
        const bool reachesTheTop = snapshot == 3;
        QVariantList history;
        for (int i = 0; i < 10; ++i)
            history << QVariant(0.1 * ((i + snapshot) % 4));
        if (reachesTheTop)
            history[2] = 0.99;
        view->setUsageCacheArray(history);
        m_window->lastValueField()->setText(QStringLiteral("%1%").arg(snapshot));
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.painted.contains(view); }, GenerousMs));
        QApplication::processEvents();
        SCOPED_TRACE(snapshot);
        EXPECT_EQ(log.painted.count(view), 1);
        EXPECT_TRUE(log.painted.contains(m_window->lastValueField()));
        EXPECT_EQ(log.painted.contains(m_window->titleField()), reachesTheTop);
        for (QObject *beneath : {static_cast<QObject *>(m_window.get()), static_cast<QObject *>(m_window->graphArea()),
                                 static_cast<QObject *>(m_window->findChild<QWidget *>(QStringLiteral("buttonHolder")))})
            EXPECT_FALSE(log.painted.contains(beneath)) << beneath->objectName().toStdString();
    }

    // Hovered, the buttons (and what holds them) are on screen again.
    enter({100, 35});
    EXPECT_TRUE(buttonsShown());
}

TEST_F(GraphViewWindowTest, LeavingSoonAfterEnteringFadesBackFromWhereTheFadeStood)
{
    showAndInstall(false);
    enter({100, 35});
    EXPECT_TRUE(buttonsShown());
    // A step or two into the fade towards the hovered alpha.
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_alphas->count() >= 2; }, GenerousMs));
    leave();
    ASSERT_TRUE(waitForFadeEnd());
    EXPECT_TRUE(buttonsHidden());

    const std::vector<double> values = alphas();
    // The way up was abandoned; the way back took ten full steps, linearly down to 0.55.
    ASSERT_GE(values.size(), 12u);
    const size_t up = values.size() - 10;
    EXPECT_LT(up, 10u);
    const double reached = values[up - 1];
    EXPECT_GT(reached, 0.55);
    EXPECT_LT(reached, 1.0);
    for (size_t i = 1; i < up; ++i)
        EXPECT_GT(values[i], values[i - 1]);
    const double step = (0.55 - reached) / 10;
    for (size_t i = 0; i < 10; ++i)
        EXPECT_NEAR(values[up + i], reached + step * double(i + 1), 1e-5) << "step back " << i + 1;
    EXPECT_NEAR(values.back(), 0.55, 1e-6);
}

TEST_F(GraphViewWindowTest, UnderThresholdFollowsTheRules)
{
    const struct {
        const char *name;
        bool useThreshold;
        std::vector<bool> calls;
        bool flag;
        double alpha;
        size_t alphaSettings;
    } cases[] = {
        {"ignored while threshold hiding is off", false, {true}, false, 0.55, 0},
        {"hidden on the hiding side", true, {true}, true, 0.0, 10},
        {"back to resting when it turns", true, {true, false}, false, 0.55, 20},
        {"the same value twice fades once", true, {true, true}, true, 0.0, 10},
        {"unchanged false does nothing", true, {false}, false, 0.55, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        m_setting->setUseThreshold(c.useThreshold);
        for (bool under : c.calls) {
            m_window->setUnderThreshold(under);
            ASSERT_TRUE(waitForFadeEnd());
        }
        EXPECT_EQ(m_window->underThreshold(), c.flag);
        EXPECT_NEAR(m_window->alphaValue(), c.alpha, 1e-6);
        EXPECT_EQ(alphas().size(), c.alphaSettings);
    }
}

TEST_F(GraphViewWindowTest, ThresholdHidingAppliesEvenUnderThePointerAndLeavesTheButtons)
{
    showAndInstall(true); // hovered
    ASSERT_TRUE(buttonsShown());
    m_setting->setUseThreshold(true);
    m_window->setUnderThreshold(true);
    ASSERT_TRUE(waitForFadeEnd());
    EXPECT_EQ(m_window->alphaValue(), 0.0);
    EXPECT_TRUE(buttonsShown());
    // Entering takes the hovered appearance whatever the threshold says.
    leave();
    ASSERT_TRUE(waitForFadeEnd());
    EXPECT_EQ(m_window->alphaValue(), 0.0);
    enter({100, 35});
    ASSERT_TRUE(waitForFadeEnd());
    EXPECT_EQ(m_window->alphaValue(), 1.0);
}

TEST_F(GraphViewWindowTest, LeavingDuringACornerDragWaitsForTheRelease)
{
    showAndInstall(false);
    enter({100, 35});
    ASSERT_TRUE(waitForFadeEnd());
    ASSERT_EQ(m_window->alphaValue(), 1.0);
    m_alphas->clear();

    QPointF global = m_window->mapToGlobal(QPointF(195, 65));
    mouse(QEvent::MouseMove, global, Qt::NoButton, Qt::NoButton);
    ASSERT_EQ(m_window->currentZone(), WindowGeometry::Zone::BottomRight);
    mouse(QEvent::MouseButtonPress, global, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(m_window->isResizing());
    // Far up and left: the window stops at its smallest size and the pointer leaves it.
    global += QPointF(-300, -200);
    mouse(QEvent::MouseMove, global, Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(m_window->desktopFrame().size(), QSizeF(120, 42));
    leave(); // a platform that reports the leave while the button is held
    QTest::qWait(3 * GraphViewWindow::FadeStepIntervalMs);
    EXPECT_TRUE(m_window->changeAlphaAtMouseUp());
    EXPECT_TRUE(buttonsShown());
    EXPECT_EQ(m_window->alphaValue(), 1.0);
    EXPECT_TRUE(alphas().empty());

    mouse(QEvent::MouseButtonRelease, global, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(m_window->isResizing());
    EXPECT_TRUE(buttonsHidden());
    ASSERT_TRUE(waitForFadeEnd());
    EXPECT_NEAR(m_window->alphaValue(), 0.55, 1e-6);
    EXPECT_EQ(alphas().size(), 10u);
    // Qt's own leave, which comes after the release, changes nothing more.
    leave();
    EXPECT_FALSE(m_window->isFading());
    EXPECT_EQ(alphas().size(), 10u);
}

TEST_F(GraphViewWindowTest, FirstTrackingRunFollowsTheApplicationStateLaterRunsChangeNothing)
{
    const struct {
        const char *name;
        bool active;
        bool useThreshold;
        bool under;
        double alpha;
        bool buttons;
    } cases[] = {
        {"active: hovered", true, false, false, 1.0, true},
        {"inactive: resting", false, false, false, 0.55, false},
        {"inactive on the hiding side: hidden", false, true, true, 0.0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        m_setting->setUseThreshold(c.useThreshold);
        m_window->setUnderThreshold(c.under);
        ASSERT_TRUE(waitForFadeEnd());
        showAndInstall(c.active);
        EXPECT_NEAR(m_window->alphaValue(), c.alpha, 1e-6);
        EXPECT_EQ(buttonsShown(), c.buttons);
        EXPECT_EQ(buttonsHidden(), !c.buttons);

        m_window->active = !c.active;
        m_window->updateTrackingRect();
        QTest::qWait(2 * GraphViewWindow::FadeStepIntervalMs);
        EXPECT_TRUE(alphas().empty());
        EXPECT_FALSE(m_window->isFading());
        EXPECT_EQ(buttonsShown(), c.buttons);
    }
}

TEST_F(GraphViewWindowTest, TextsAndButtonsFollowTheCharacterColor)
{
    const auto colors = [this] {
        QList<QColor> result;
        for (QWidget *w : {static_cast<QWidget *>(m_window->titleField()),
                           static_cast<QWidget *>(m_window->lastValueField())})
            result << w->palette().color(QPalette::WindowText);
        for (QWidget *w : {static_cast<QWidget *>(m_window->closeButton()),
                           static_cast<QWidget *>(m_window->settingButton())})
            result << w->palette().color(QPalette::ButtonText);
        return result;
    };
    EXPECT_EQ(colors(), QList<QColor>(4, QColor(Qt::white)));
    m_setting->setCharacterColor(QColor(Qt::yellow));
    EXPECT_EQ(colors(), QList<QColor>(4, QColor(Qt::yellow)));
    // A setting no longer attached is no longer followed.
    GraphViewSetting other;
    m_window->setViewSetting(&other);
    m_setting->setCharacterColor(QColor(Qt::green));
    EXPECT_EQ(colors(), QList<QColor>(4, QColor(Qt::white)));
}

TEST_F(GraphViewWindowTest, ThePointerCountsOnlyOnceTrackingIsInstalled)
{
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    enter({100, 35});
    leave();
    EXPECT_TRUE(alphas().empty());
    EXPECT_TRUE(buttonsHidden());
}

// The title at the top left, beside the buttons when they show, and the last value at the
// bottom right, each on a line of its own with the graph between them.
TEST_F(GraphViewWindowTest, TheTitleAndTheLastValueShowWholeOverTheGraph)
{
    m_window->graphArea()->layout()->addWidget(new CountingView);
    const QString title = QStringLiteral("CPUTotalUsage");
    const QString value = QStringLiteral("123.4 KB/s");
    m_window->titleField()->setText(title);
    m_window->lastValueField()->setText(value);
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    for (const bool hovered : {false, true}) {
        SCOPED_TRACE(hovered ? "buttons shown" : "resting");
        if (hovered) {
            m_window->changeAlphaValueTo(1.0f, 1);
            m_window->active = true;
            m_window->updateTrackingRect();
            ASSERT_TRUE(buttonsShown());
        }
        QApplication::processEvents();
        const QLabel *titleField = m_window->titleField();
        const QLabel *valueField = m_window->lastValueField();
        const QFontMetrics metrics(titleField->font());
        const QRect t = titleField->geometry();
        const QRect v = valueField->geometry();
        const int margin = titleField->margin();
        EXPECT_EQ(t.topLeft(), QPoint(0, 0));
        EXPECT_GE(t.height(), metrics.height() + 2 * margin);
        EXPECT_GE(t.width() - 2 * margin, metrics.horizontalAdvance(title));
        EXPECT_EQ(v.bottomRight(), QPoint(m_window->width() - 1, m_window->height() - 1));
        EXPECT_GE(v.height(), metrics.height() + 2 * margin);
        EXPECT_GE(v.width() - 2 * margin, metrics.horizontalAdvance(value));
        EXPECT_LT(t.bottom(), v.top());
        // The title stops where the buttons begin.
        const QRect buttons(m_window->settingButton()->mapTo(m_window.get(), QPoint(0, 0)),
                            m_window->settingButton()->size());
        EXPECT_LE(t.right(), buttons.left());
    }
}

TEST_F(GraphViewWindowTest, FormOffersItsPartsAndLetsTheMouseThroughTheGraph)
{
    ASSERT_NE(m_window->titleField(), nullptr);
    ASSERT_NE(m_window->lastValueField(), nullptr);
    ASSERT_NE(m_window->graphArea()->layout(), nullptr);
    auto *view = new CountingView;
    m_window->graphArea()->layout()->addWidget(view);
    m_window->titleField()->setText(QStringLiteral("CPU1"));
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    // The graph fills the window and a press on it (or on the title) reaches the window.
    EXPECT_EQ(view->geometry().size(), m_window->size());
    EXPECT_EQ(m_window->childAt(100, 35), nullptr);
    EXPECT_EQ(m_window->childAt(m_window->titleField()->geometry().center()), nullptr);
    // The title lies above the graph.
    const QObjectList &children = m_window->children();
    EXPECT_GT(children.indexOf(m_window->titleField()), children.indexOf(m_window->graphArea()));
    // Long texts in a large font do not hold the window above the smallest pointer size.
    QFont large = m_window->titleField()->font();
    large.setPointSize(40);
    m_window->titleField()->setFont(large);
    m_window->lastValueField()->setFont(large);
    m_window->titleField()->setText(QStringLiteral("a rather long process name for a small window"));
    m_window->lastValueField()->setText(QStringLiteral("123456789012KB"));
    m_window->setDesktopFrame(QRectF(100, 100, 120, 42));
    QApplication::processEvents();
    EXPECT_EQ(m_window->size(), QSize(120, 42));
    m_window->setDesktopFrame(QRectF(100, 100, 200, 70));
    QApplication::processEvents();
    // Shown buttons are clear of the top edge and the top-right corner zones.
    m_window->changeAlphaValueTo(1.0f, 1);
    m_window->active = true;
    m_window->updateTrackingRect();
    ASSERT_TRUE(buttonsShown());
    for (QAbstractButton *button : {m_window->closeButton(), m_window->settingButton()}) {
        const QRect r(button->mapTo(m_window.get(), QPoint(0, 0)), button->size());
        EXPECT_GE(r.top(), 8);
        EXPECT_LE(r.right(), m_window->width() - 16);
    }
}

} // namespace
