// The graph window's setting: its fields by name and their change signal, the per-screen
// frame memory, and its group in Corvane.conf: what decoding keeps and resets, groups that do
// not read back, and process names that must come back under their own group.

#include "GuiApplication.h"
#include "GraphViewSetting.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

// A Corvane.conf in a temporary XDG_CONFIG_HOME, removed with the fixture.
class SettingsHome {
public:
    // The old value and whether there was one are read in the initialiser list, before the body
    // overwrites the variable. Create this object before any UserDefaults that is built without a
    // file name, or that store would look in the user's real configuration.
    SettingsHome()
        : m_old(qgetenv("XDG_CONFIG_HOME"))
        , m_hadOld(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    }
    // Unset and empty are different states of a variable, so one that did not exist is removed
    // again, not set to an empty text. The directory goes afterwards, with m_dir.
    ~SettingsHome()
    {
        if (m_hadOld)
            qputenv("XDG_CONFIG_HOME", m_old);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    // Asked from UserDefaults on each call, so the tests write exactly where the store will look.
    // The answer depends on the environment variable and holds only while this object lives.
    QString fileName() const { return UserDefaults::userFileName(); }
    // Replaces the whole file. The temporary directory starts empty, so the parent path is made
    // first. A failed ASSERT leaves only this function, and the calling test goes on.
    void write(const QByteArray &text) const
    {
        QDir().mkpath(QFileInfo(fileName()).path());
        QFile file(fileName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // A file that cannot be opened gives an empty array, so the searches in the tests fail in the
    // normal way.
    QByteArray text() const
    {
        QFile file(fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_hadOld;
};

// A group as a person would write it, every key given unless the case leaves it out.
QByteArray group(const QString &name, const QMap<QString, QString> &overrides, const QStringList &missing = {})
{
    // The values differ from those of a new setting wherever a test has to tell "read from the
    // file" from "left at the default": the text colour is blue here and white by default, the
    // hovered opacity 0.8 against 1.
    QMap<QString, QString> values = {
        {QStringLiteral("lineColor"), QStringLiteral("#00ff00")},
        {QStringLiteral("backgroundColor"), QStringLiteral("#80102030")},
        {QStringLiteral("characterColor"), QStringLiteral("#0000ff")},
        {QStringLiteral("positionX"), QStringLiteral("10")},
        {QStringLiteral("positionY"), QStringLiteral("20.5")},
        {QStringLiteral("sizeHeight"), QStringLiteral("40")},
        {QStringLiteral("sizeWidth"), QStringLiteral("300")},
        {QStringLiteral("alphaAtPoint"), QStringLiteral("0.8")},
        {QStringLiteral("alphaWithoutPoint"), QStringLiteral("0.3")},
        {QStringLiteral("useThreshold"), QStringLiteral("true")},
        {QStringLiteral("threshold"), QStringLiteral("12.5")},
        {QStringLiteral("thresholdType"), QStringLiteral("1")},
        {QStringLiteral("screenNumber"), QStringLiteral("1")},
    };
    // insert replaces the value of an existing key, so an override does not write the key twice. A
    // key that is also listed in missing is left out even if it has an override.
    for (auto it = overrides.constBegin(); it != overrides.constEnd(); ++it)
        values.insert(it.key(), it.value());
    // The name goes into the header as it is, without the encoding of groupName, so this helper
    // suits plain names such as Finder only.
    QByteArray text = "[GraphWindowSetting_" + name.toUtf8() + "]\n";
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (!missing.contains(it.key()))
            text += it.key().toUtf8() + '=' + it.value().toUtf8() + '\n';
    }
    return text;
}

// Other tests lean on these values: the change signal's old values (0.55, red) and the fallbacks
// after decoding come from here.
TEST(GraphViewSetting, DefaultsOfANewSetting)
{
    const GraphViewSetting s;
    EXPECT_EQ(s.lineColor(), QColor(Qt::red));
    EXPECT_EQ(s.characterColor(), QColor(Qt::white));
    EXPECT_EQ(s.backgroundColor(), QColor(Qt::black));
    EXPECT_EQ(s.windowRect(), QRectF(200, 200, 200, 70));
    EXPECT_FLOAT_EQ(s.alphaAtPoint(), 1.0f);
    EXPECT_FLOAT_EQ(s.alphaWithoutPoint(), 0.55f);
    EXPECT_FALSE(s.useThreshold());
    EXPECT_EQ(s.threshold(), 0.0f);
    EXPECT_EQ(s.thresholdType(), 1);
    EXPECT_EQ(s.screenNumber(), 0);
}

TEST(GraphViewSetting, DecodingKeepsWhatIsStoredAndResetsTheTextColourAndHoveredOpacity)
{
    corvane::test::ensureGuiApplication();
    SettingsHome home;
    home.write(group(QStringLiteral("Finder"), {}));
    const UserDefaults defaults;
    // load returns null when the group is absent or does not read back, hence the ASSERT before
    // the first use.
    const auto s = GraphViewSetting::load(defaults, QStringLiteral("Finder"));
    ASSERT_TRUE(s);
    // Resting opacity kept as stored; the text colour and hovered opacity start afresh.
    EXPECT_FLOAT_EQ(s->alphaWithoutPoint(), 0.3f);
    // The file says 0.8 here and blue for the text colour; both are read over.
    EXPECT_FLOAT_EQ(s->alphaAtPoint(), 1.0f);
    EXPECT_EQ(s->characterColor(), QColor(Qt::white));
    EXPECT_EQ(s->lineColor(), QColor(0, 255, 0));
    // In the file the alpha comes first, #AARRGGBB, while QColor's constructor takes it last:
    // #80102030 is red 0x10, green 0x20, blue 0x30, alpha 0x80.
    EXPECT_EQ(s->backgroundColor(), QColor(0x10, 0x20, 0x30, 0x80));
    EXPECT_EQ(s->windowRect(), QRectF(10, 20.5, 300, 40));
    EXPECT_TRUE(s->useThreshold());
    EXPECT_FLOAT_EQ(s->threshold(), 12.5f);
    EXPECT_EQ(s->thresholdType(), 1);
    EXPECT_EQ(s->screenNumber(), 1);
}

// Keys that are missing or out of range still give a setting. Depending on the key, the result is
// zero, the default or the nearest limit. Values that cannot be parsed are another matter and are
// covered by the next test.
TEST(GraphViewSetting, DecodingOfMissingAndOutOfRangeKeys)
{
    corvane::test::ensureGuiApplication();
    struct Case {
        const char *name;
        QMap<QString, QString> overrides;
        QStringList missing;
        std::function<void(const GraphViewSetting &)> check;
    };
    // Each case departs from the complete group of group() in one respect, so a failure points at
    // the key concerned. Note the type: missing it reads as 0, although a new object has 1.
    // Opacities are clamped: 1.7 gives 1, -0.2 gives 0.
    const QList<Case> cases = {
        // Decoding starts from zero, not from the defaults: no type hides while above.
        {"no threshold", {}, {QStringLiteral("threshold")}, [](const GraphViewSetting &s) { EXPECT_EQ(s.threshold(), 0.0f); }},
        {"no thresholdType", {}, {QStringLiteral("thresholdType")},
         [](const GraphViewSetting &s) { EXPECT_EQ(s.thresholdType(), 0); }},
        {"no screenNumber", {}, {QStringLiteral("screenNumber")}, [](const GraphViewSetting &s) { EXPECT_EQ(s.screenNumber(), 0); }},
        {"no useThreshold", {}, {QStringLiteral("useThreshold")}, [](const GraphViewSetting &s) { EXPECT_FALSE(s.useThreshold()); }},
        // A window with no stored resting opacity must not come back invisible.
        {"no resting opacity", {}, {QStringLiteral("alphaWithoutPoint")},
         [](const GraphViewSetting &s) { EXPECT_FLOAT_EQ(s.alphaWithoutPoint(), 0.55f); }},
        {"resting opacity above 1", {{QStringLiteral("alphaWithoutPoint"), QStringLiteral("1.7")}}, {},
         [](const GraphViewSetting &s) { EXPECT_FLOAT_EQ(s.alphaWithoutPoint(), 1.0f); }},
        {"resting opacity below 0", {{QStringLiteral("alphaWithoutPoint"), QStringLiteral("-0.2")}}, {},
         [](const GraphViewSetting &s) { EXPECT_FLOAT_EQ(s.alphaWithoutPoint(), 0.0f); }},
        {"no text colour, no hovered opacity", {}, {QStringLiteral("characterColor"), QStringLiteral("alphaAtPoint")},
         [](const GraphViewSetting &s) {
             // The same result as when both keys are present, since decoding resets these two in
             // either case.
             EXPECT_EQ(s.characterColor(), QColor(Qt::white));
             EXPECT_FLOAT_EQ(s.alphaAtPoint(), 1.0f);
         }},
        // There is no zero colour to draw with.
        {"no line or background colour", {}, {QStringLiteral("lineColor"), QStringLiteral("backgroundColor")},
         [](const GraphViewSetting &s) {
             EXPECT_EQ(s.lineColor(), QColor(Qt::red));
             EXPECT_EQ(s.backgroundColor(), QColor(Qt::black));
         }},
        {"screen index -1", {{QStringLiteral("screenNumber"), QStringLiteral("-1")}}, {},
         [](const GraphViewSetting &s) { EXPECT_EQ(s.screenNumber(), -1); }},
        {"whole number written with a fraction", {{QStringLiteral("thresholdType"), QStringLiteral("0.0")}}, {},
         [](const GraphViewSetting &s) { EXPECT_EQ(s.thresholdType(), 0); }},
        {"colour by name", {{QStringLiteral("lineColor"), QStringLiteral("blue")}}, {},
         [](const GraphViewSetting &s) { EXPECT_EQ(s.lineColor(), QColor(Qt::blue)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew in each round, before the store: its own directory and file, so no case sees
        // the text of the one before it.
        SettingsHome home;
        home.write(group(QStringLiteral("Finder"), c.overrides, c.missing));
        const UserDefaults defaults;
        const auto s = GraphViewSetting::load(defaults, QStringLiteral("Finder"));
        // A failed ASSERT ends the whole test, not just this round; the cases after it are then
        // not run.
        ASSERT_TRUE(s);
        c.check(*s);
    }
}

// One value that cannot be read refuses the whole group, even with every other key in order. The
// caller gets null, just as for a group that is not there, and no half-filled setting.
TEST(GraphViewSetting, AGroupThatDoesNotReadBackCountsAsAbsent)
{
    corvane::test::ensureGuiApplication();
    struct Case {
        const char *name;
        QByteArray text;
    };
    const QString finder = QStringLiteral("Finder");
    // Some limits by number: 1e40 is finite as a double but above the largest float, about 3.4e38;
    // 4294967296 is 2 to the power 32, one more than even an unsigned 32-bit integer holds. The
    // fraction in 1.5 is refused, while 0.0 passes in the test above because it is whole. #12345
    // has five digits, a length QColor does not know.
    const QList<Case> cases = {
        {"no group", "[General]\nlistMax=5\n"},
        {"a group of other keys", "[GraphWindowSetting_Finder]\nsomething=1\n"},
        {"colour that does not parse", group(finder, {{QStringLiteral("lineColor"), QStringLiteral("#12345")}})},
        {"number that is text", group(finder, {{QStringLiteral("positionX"), QStringLiteral("left")}})},
        {"number with text after it", group(finder, {{QStringLiteral("sizeWidth"), QStringLiteral("200px")}})},
        {"not a number", group(finder, {{QStringLiteral("positionY"), QStringLiteral("nan")}})},
        {"beyond a float", group(finder, {{QStringLiteral("sizeHeight"), QStringLiteral("1e40")}})},
        {"integer with a fraction", group(finder, {{QStringLiteral("thresholdType"), QStringLiteral("1.5")}})},
        {"integer beyond 32 bits", group(finder, {{QStringLiteral("screenNumber"), QStringLiteral("4294967296")}})},
        {"boolean that is neither", group(finder, {{QStringLiteral("useThreshold"), QStringLiteral("maybe")}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SettingsHome home;
        home.write(c.text);
        const UserDefaults defaults;
        // Without this check a file that could not be read at all would also give null, and the
        // case would pass for the wrong reason.
        ASSERT_TRUE(defaults.isReadable());
        EXPECT_EQ(GraphViewSetting::load(defaults, finder), nullptr);
    }
}

TEST(GraphViewSetting, StoresIntoItsOwnSectionAsTextAPersonCanRead)
{
    corvane::test::ensureGuiApplication();
    SettingsHome home;
    {
        UserDefaults defaults;
        GraphViewSetting s;
        s.setBackgroundColor(QColor(0x10, 0x20, 0x30, 0x80));
        // 200.1 has no exact float. The file has to show the short form 200.1, not the digits of
        // the float widened to a double.
        s.setWindowRect(QRectF(12, 34, 200.1, 70));
        s.setUseThreshold(true);
        s.setScreenNumber(-1);
        s.store(defaults, QStringLiteral("Finder"));
        // The text is read from the disk below, so the store has to be written out first.
        ASSERT_TRUE(defaults.synchronize());
    }
    const QByteArray text = home.text();
    const qsizetype section = text.indexOf("[GraphWindowSetting_Finder]\n");
    ASSERT_GE(section, 0) << text.constData();
    // Starts at the section's header, so that a line before it cannot satisfy the search. The
    // order of the keys does not matter.
    const QByteArray body = text.mid(section);
    // Fields that were not set are written too, with their defaults, and so are the two that
    // loading resets. The colour has eight digits only where it is not opaque. The newline at the
    // end of each text keeps positionX=12 from matching 120.
    for (const char *line : {"lineColor=#ff0000\n", "backgroundColor=#80102030\n", "characterColor=#ffffff\n",
                             "positionX=12\n", "positionY=34\n", "sizeWidth=200.1\n", "sizeHeight=70\n",
                             "alphaAtPoint=1\n", "alphaWithoutPoint=0.55\n", "useThreshold=true\n", "threshold=0\n",
                             "thresholdType=1\n", "screenNumber=-1\n"})
        EXPECT_TRUE(body.contains(line)) << line << " missing in\n" << text.constData();
}

TEST(GraphViewSetting, RoundTripsThroughCorvaneConfUnderEveryProcessName)
{
    corvane::test::ensureGuiApplication();
    // Chosen to collide if names were cleaned up carelessly: one slash against two, "a/b" against
    // "a%2Fb" (its own percent-encoded form), " lead" against "lead". Others carry characters with
    // a meaning in an ini file, and General is a section name that QSettings treats specially.
    const QStringList names = {
        QStringLiteral("Finder"), QStringLiteral("kworker/0:1"), QStringLiteral("kworker//0:1"),
        QStringLiteral("Web Content"), QStringLiteral("\u00c4"), QStringLiteral("\u65e5\u672c"),
        QStringLiteral("a%2Fb"), QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral(" lead"),
        QStringLiteral("lead"), QStringLiteral("trail "), QStringLiteral("x,y=z;#w"), QStringLiteral("[x]"),
        QStringLiteral("General"), QString(),
    };
    // A set drops duplicates, so two names with the same group would make it smaller than the
    // list.
    QSet<QString> groups;
    for (const QString &name : names)
        groups.insert(GraphViewSetting::groupName(QStringLiteral("GraphWindowSetting_"), name));
    EXPECT_EQ(groups.size(), names.size()) << "two names share a group";

    SettingsHome home;
    {
        UserDefaults defaults;
        for (qsizetype i = 0; i < names.size(); ++i) {
            // Position and hue come from the index, so a setting that returns under another name's
            // group shows at once. The hue has to stay below 360: the last of the sixteen names
            // has index 15 and gets 300.
            GraphViewSetting s;
            s.setPositionX(float(i));
            s.setLineColor(QColor::fromHsv(int(i) * 20, 255, 255));
            // Type and opacity differ from the defaults, 1 and 0.55, so a value that was lost and
            // replaced by its default would not pass.
            s.setThresholdType(0);
            s.setAlphaWithoutPoint(0.25f);
            s.store(defaults, names[i]);
        }
        ASSERT_TRUE(defaults.synchronize());
    }
    // A fresh store reads the file as written.
    const UserDefaults defaults;
    ASSERT_TRUE(defaults.isReadable());
    for (qsizetype i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        const auto s = GraphViewSetting::load(defaults, names[i]);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->positionX(), float(i));
        // QColor's comparison also looks at the colour model. The colour comes back from its hex
        // text as RGB, so the expected HSV colour is converted first.
        EXPECT_EQ(s->lineColor(), QColor::fromHsv(int(i) * 20, 255, 255).toRgb());
        EXPECT_EQ(s->thresholdType(), 0);
        EXPECT_FLOAT_EQ(s->alphaWithoutPoint(), 0.25f);
    }
    // Plain names stay readable in the file; a slash never makes a path of the section.
    const QByteArray text = home.text();
    EXPECT_TRUE(text.contains("[GraphWindowSetting_Finder]\n"));
    // This header would appear if the name were cut at its slash.
    EXPECT_FALSE(text.contains("[GraphWindowSetting_kworker]"));
    // Only names that go on after "kworker" were stored, so the bare name has to find nothing.
    EXPECT_EQ(GraphViewSetting::load(defaults, QStringLiteral("kworker")), nullptr);
}

// The setting holds frames as floats while QRectF holds doubles. What windowRect() returns is
// therefore the float widened again, not the number passed in.
TEST(GraphViewSetting, FramesAreSinglePrecision)
{
    corvane::test::ensureGuiApplication();
    GraphViewSetting s;
    s.setWindowRect(QRectF(1.1, 2.2, 200.1, 70.3));
    // The float nearest to 200.1, written out as a double. The comparison is exact, so a field
    // kept as a double would fail here.
    EXPECT_EQ(s.windowRect().width(), 200.10000610351562);
    EXPECT_EQ(s.windowRect().x(), double(1.1f));
    EXPECT_EQ(s.windowRect().height(), double(70.3f));

    // The file keeps the float, not a widened double that would read back as another one.
    SettingsHome home;
    {
        UserDefaults defaults;
        s.store(defaults, QStringLiteral("x"));
        ASSERT_TRUE(defaults.synchronize());
    }
    const UserDefaults defaults;
    const auto back = GraphViewSetting::load(defaults, QStringLiteral("x"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->windowRect(), s.windowRect());
}

TEST(GraphViewSetting, RemembersAFramePerScreenForTheObjectsLifetimeOnly)
{
    corvane::test::ensureGuiApplication();
    const QRect screenA(0, 0, 1920, 1080);
    // The same origin as screenA but another size: the whole rectangle is the key, so a screen
    // that changes its mode counts as another one.
    const QRect screenAOtherMode(0, 0, 1280, 720);
    const QRect screenB(1920, 0, 1920, 1080);
    // The answer for a screen without an entry. A caller cannot tell it from a stored zero frame.
    const QRectF zero(0, 0, 0, 0);
    GraphViewSetting s;
    EXPECT_EQ(s.windowRectForScreen(screenA), zero);
    s.setWindowRectForScreen(QRectF(10, 20, 200, 70), screenA);
    // An entry of its own, which must not disturb the one for screenA although both rectangles
    // start at (0, 0).
    s.setWindowRectForScreen(QRectF(30, 40, 200, 70), QRect());
    EXPECT_EQ(s.windowRectForScreen(screenA), QRectF(10, 20, 200, 70));
    EXPECT_EQ(s.windowRectForScreen(screenB), zero);
    EXPECT_EQ(s.windowRectForScreen(screenAOtherMode), zero);
    // No screen is its own entry, the zero rectangle.
    EXPECT_EQ(s.windowRectForScreen(QRect()), QRectF(30, 40, 200, 70));
    // QRect() has width and height 0, so it equals QRect(0, 0, 0, 0) and finds the same entry.
    EXPECT_EQ(s.windowRectForScreen(QRect(0, 0, 0, 0)), QRectF(30, 40, 200, 70));
    // A second frame for the same screen replaces the first.
    s.setWindowRectForScreen(QRectF(50, 60, 100, 50), screenA);
    EXPECT_EQ(s.windowRectForScreen(screenA), QRectF(50, 60, 100, 50));

    SettingsHome home;
    UserDefaults defaults;
    s.store(defaults, QStringLiteral("x"));
    // Loaded from the store that was just written to, without synchronize: the values have to be
    // visible there before they reach the file. The group loads, but the frames per screen are not
    // part of it.
    const auto back = GraphViewSetting::load(defaults, QStringLiteral("x"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->windowRectForScreen(screenA), zero);
    EXPECT_EQ(back->windowRectForScreen(QRect()), zero);
}

TEST(GraphViewSetting, TellsEachRealChangeOnceWithNewAndOldValue)
{
    corvane::test::ensureGuiApplication();
    GraphViewSetting s;
    QSignalSpy spy(&s, &GraphViewSetting::valueChanged);

    s.setAlphaWithoutPoint(0.3f);
    // The second call with the same value has to stay silent, so the count below is 1, not 2.
    s.setAlphaWithoutPoint(0.3f);
    ASSERT_EQ(spy.count(), 1);
    // The arguments are the key, the new value and the old one, in this order; 0.55 is the default
    // that was replaced.
    EXPECT_EQ(spy[0][0].toString(), QStringLiteral("alphaWithoutPoint"));
    EXPECT_EQ(spy[0][1].toFloat(), 0.3f);
    EXPECT_EQ(spy[0][2].toFloat(), 0.55f);

    spy.clear();
    EXPECT_TRUE(s.setValueForKey(QStringLiteral("lineColor"), QColor(Qt::blue)));
    // Returns true although nothing changes: the result says that the value was accepted, not that
    // it was new.
    EXPECT_TRUE(s.setValueForKey(QStringLiteral("lineColor"), QColor(Qt::blue)));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][1].value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(spy[0][2].value<QColor>(), QColor(Qt::red));

    // A frame of which only the width changes tells only the width.
    // The same colour in another colour model (HSV) is no change.
    EXPECT_TRUE(s.setValueForKey(QStringLiteral("lineColor"), QColor(Qt::blue).toHsv()));
    // Still the one signal from before. QColor's own comparison calls RGB blue and HSV blue
    // different, so the setter has to compare them in a common model.
    EXPECT_EQ(spy.count(), 1);

    spy.clear();
    // The default frame is (200, 200, 200, 70), so only the width differs. The frame is compared
    // field by field, and there is no signal for the rectangle as a whole.
    s.setWindowRect(QRectF(200, 200, 250, 70));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(), QStringLiteral("sizeWidth"));

    // Refused writes change nothing and tell nothing.
    spy.clear();
    // Three reasons to refuse: a key that does not exist, an invalid colour, and text that is no
    // number. Each is told by the return value alone.
    EXPECT_FALSE(s.setValueForKey(QStringLiteral("noSuchKey"), 1));
    EXPECT_FALSE(s.setValueForKey(QStringLiteral("backgroundColor"), QColor()));
    EXPECT_FALSE(s.setValueForKey(QStringLiteral("threshold"), QStringLiteral("high")));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(s.backgroundColor(), QColor(Qt::black));
    EXPECT_EQ(s.threshold(), 0.0f);
}

} // namespace
