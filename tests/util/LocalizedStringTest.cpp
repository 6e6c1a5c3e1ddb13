/*
 * Checks the translated texts in two ways. The fixture tests install the tables for a locale and
 * look keys up as a running program would, while the table tests parse the .ts sources and compare
 * German with English, placeholders included. Installed tables are shared by the whole process, so
 * the fixture returns to English after each test. The language of the texts and the number format
 * are separate settings: the first comes from installTranslations(), the second from the default
 * QLocale that LocaleGuard sets.
 */
#include "LocalizedString.h"

#include "TestSupport.h"
#include "LocaleGuard.h"
#include "Format.h"
#include "Resources.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <string>

namespace {

using LocalizedString::localized;

// The context that holds the sensor names, used both as the second argument of localized() and to
// pick a context from a parsed Table.
const QString temperature = QStringLiteral("Temperature");

class Localized : public ::testing::Test
{
protected:
    // Runs once before the suite's first test, ahead of the first installTranslations() call.
    static void SetUpTestSuite() { corvane::test::ensureApplication(); }
    // Leave English alone installed, as the program has it under the test locale.
    void TearDown() override { LocalizedString::installTranslations(QLocale::c()); }
};

// German is installed here to show that a key missing from the tables comes back unchanged
// whatever the language, with or without a named context.
TEST_F(Localized, UnknownKeyIsShownAsItStands)
{
    ASSERT_TRUE(LocalizedString::installTranslations(QLocale(QLocale::German, QLocale::Germany)));
    // The lookup does no formatting, so the "%d" has to survive it untouched.
    EXPECT_EQ(localized(QStringLiteral("No Such Key %d")), QStringLiteral("No Such Key %d"));
    EXPECT_EQ(localized(QStringLiteral("No Such Sensor"), temperature), QStringLiteral("No Such Sensor"));
    EXPECT_EQ(localized(QString()), QString());
}

// Some keys are mere labels whose English text is a format, so English needs a table of its own;
// falling back to the key would show "Disk Menu Label2" to the user.
TEST_F(Localized, EnglishTurnsFormatKeysIntoFormats)
{
    ASSERT_TRUE(LocalizedString::installTranslations(QLocale::c()));
    EXPECT_EQ(LocalizedString::installedLanguage(), QStringLiteral("en"));
    EXPECT_EQ(localized(QStringLiteral("Disk Menu Label2")), QStringLiteral("Total: %@ / %@"));
    EXPECT_EQ(localized(QStringLiteral("TitleOption_1")), QStringLiteral("CPU Usage"));
    // Plain keys are their own English text, in both tables.
    EXPECT_EQ(localized(QStringLiteral("Force Quit as root")), QStringLiteral("Force Quit as root"));
    EXPECT_EQ(localized(QStringLiteral("CPU Die"), temperature), QStringLiteral("CPU Die"));

    // localizedFormat() takes its decimal separator from the default QLocale, which installing a
    // language does not set for this test. Without the guard the "25.0%" below would depend on the
    // machine.
    const corvane::test::LocaleGuard c(QLocale::c());
    EXPECT_EQ(Format::localizedFormat(localized(QStringLiteral("free")), {QStringLiteral("1000M"), 25.0f}),
              QStringLiteral("Free: 1000M (25.0%)"));
    EXPECT_EQ(Format::localizedFormat(localized(QStringLiteral("Charging: ")), {87.5}), QStringLiteral("Charging: 87.5%"));
    // The format of this text asks for no decimals, so 1200.0f prints as 1200.
    EXPECT_EQ(Format::localizedFormat(localized(QStringLiteral("ActualSpeed_MenuTitle")), {1200.0f}),
              QStringLiteral("Actual Speed: 1200RPM"));
}

// Installs German and checks texts, contexts and number format one after the other.
TEST_F(Localized, GermanOnTopOfEnglish)
{
    ASSERT_TRUE(LocalizedString::installTranslations(QLocale(QLocale::German, QLocale::Germany)));
    EXPECT_EQ(LocalizedString::installedLanguage(), QStringLiteral("de"));
    EXPECT_EQ(localized(QStringLiteral("Quit")), QStringLiteral("Beenden"));
    EXPECT_EQ(localized(QStringLiteral("Disk Menu Label2")), QStringLiteral("Gesamt: %@ / %@"));
    // Leading blanks are part of the key and of the text.
    EXPECT_EQ(localized(QStringLiteral(" Seconds")), QStringLiteral(" Sekunden"));
    // The table is the context: the same word differs, a sensor name is not a menu text.
    EXPECT_EQ(localized(QStringLiteral("CPU Die"), temperature), QStringLiteral("CPU-Chip"));
    // Without the context the sensor name is not found among the menu texts and comes back as the
    // key.
    EXPECT_EQ(localized(QStringLiteral("CPU Die")), QStringLiteral("CPU Die"));
    // "%.1f%%" is still raw here. Formatting it with 87.5 below gives "87,5%": the doubled percent
    // sign becomes one, and the comma comes from the guard's locale.
    EXPECT_EQ(localized(QStringLiteral("Battery: ")), QStringLiteral("Akku: %.1f%%"));

    const corvane::test::LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Format::localizedFormat(localized(QStringLiteral("Battery: ")), {87.5}), QStringLiteral("Akku: 87,5%"));
}

// Installing again must replace the earlier tables, not add to them.
TEST_F(Localized, RegionalLocaleFindsItsLanguageAndReinstallReplaces)
{
    ASSERT_TRUE(LocalizedString::installTranslations(QLocale(QLocale::German, QLocale::Austria)));
    EXPECT_EQ(localized(QStringLiteral("Cancel")), QStringLiteral("Abbrechen"));

    // A language without a table leaves English alone; the German table is gone.
    ASSERT_TRUE(LocalizedString::installTranslations(QLocale(QLocale::French, QLocale::France)));
    // installTranslations() succeeds for French too, since English is in place. The language
    // really in use is reported by installedLanguage().
    EXPECT_EQ(LocalizedString::installedLanguage(), QStringLiteral("en"));
    EXPECT_EQ(localized(QStringLiteral("Cancel")), QStringLiteral("Cancel"));
    // "Cancel" would look the same if no table were installed at all. This key differs from its
    // English text, so it proves that the English table is there.
    EXPECT_EQ(localized(QStringLiteral("Disk Menu Label0")), QStringLiteral("Speed: %@/sec / %@/sec"));
}

// The translation sources, read directly: each table as key → text, per context.
using Table = QHash<QString, QHash<QString, QString>>;

// Reads one .ts file into a Table. The context and source last seen are kept until a translation
// element arrives, so the result relies on the usual order of name, source, translation. Problems
// are reported with EXPECT because ASSERT works only in functions returning void; after a failure
// the table returned may be empty or partial.
Table readTs(const QString &language)
{
    const QString path = QDir::cleanPath(corvane::test::fixturePath(
        QStringLiteral("../../resources/translations/corvane_%1.ts").arg(language)));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    Table table;
    QXmlStreamReader xml(&file);
    QString context, source;
    // atEnd() also becomes true on a parse error, so broken XML ends the loop, and hasError()
    // afterwards tells that case from a normal end.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("source"))
            source = xml.readElementText();
        else if (xml.name() == QLatin1String("translation"))
            table[context].insert(source, xml.readElementText());
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return table;
}

// The conversions of a format in order, "%%" left out: "%@: %.1f%%" gives "@f".
std::string directives(const QString &text)
{
    // Flags, width, precision and length are matched but not captured, so "%.1f" and "%f" count as
    // the same. "%%" has to be matched as a conversion of its own: otherwise the second sign in
    // "%% free" would start a new match, "% f", and report a number that is not there.
    static const QRegularExpression re(
        QStringLiteral("%(?:\\d+\\$)?[-+ #0]*\\d*(?:\\.\\d*)?(?:hh|h|ll|l|q|z|j|t)?([@sdiuxXcfFeEgG%])"));
    std::string out;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const QString conversion = it.next().captured(1);
        if (conversion != QLatin1String("%"))
            out += conversion.toStdString();
    }
    return out;
}

// Formats are filled with the arguments in a fixed order, so a translation that drops, adds or
// swaps a placeholder would show wrong values. The comparison therefore covers the order as well
// as the kinds.
TEST(TranslationTables, GermanKeepsThePlaceholdersOfEveryFormat)
{
    const Table en = readTs(QStringLiteral("en"));
    const Table de = readTs(QStringLiteral("de"));
    // An unreadable file gives an empty table, and the loops below would then pass without
    // checking anything.
    ASSERT_FALSE(de.value(QStringLiteral("Localizable")).isEmpty());
    for (auto context = de.cbegin(); context != de.cend(); ++context) {
        for (auto it = context->cbegin(); it != context->cend(); ++it) {
            // A German entry without an English one is compared with its key, since a plain key is
            // its own English text.
            const QString english = en.value(context.key()).value(it.key(), it.key());
            EXPECT_EQ(directives(it.value()), directives(english))
                << context.key().toStdString() << " / " << it.key().toStdString();
        }
    }
    // Every English text has a German one.
    for (auto context = en.cbegin(); context != en.cend(); ++context)
        for (auto it = context->cbegin(); it != context->cend(); ++it)
            EXPECT_TRUE(de.value(context.key()).contains(it.key())) << it.key().toStdString();
}

// Names the keys whose English text must take arguments. The comparison of German with English
// cannot find a mistake that both tables share.
TEST(TranslationTables, KeysThatMustBecomeFormats)
{
    const QHash<QString, QString> en = readTs(QStringLiteral("en")).value(QStringLiteral("Localizable"));
    struct Expectation
    {
        const char *key;
        // Written as directives() returns it: "@f" is a text followed by a number, as in "Free:
        // 1000M (25.0%)".
        const char *placeholders;
    };
    const Expectation expectations[] = {
        {"free", "@f"}, {"wired", "@f"}, {"active", "@f"}, {"inactive", "@f"},
        {"Disk Menu Label0", "@@"}, {"Disk Menu Label2", "@@"}, {"Disk Menu Label4", "@@"},
        {"Disk Menu Label6", "@@"}, {"Disk Menu Label8", "@@"}, {"Disk Menu Label10", "@@"},
        {"Disk Menu Label12", "@@"}, {"Charging: ", "f"}, {"Battery: ", "f"},
    };
    for (const Expectation &e : expectations) {
        const QString key = QString::fromUtf8(e.key);
        // Checked first so that a missing key is reported as missing and not as an empty format.
        ASSERT_TRUE(en.contains(key)) << e.key;
        EXPECT_EQ(directives(en.value(key)), e.placeholders) << e.key;
    }
    // Both ends are included, TitleOption_1 to TitleOption_11. Just their presence is checked.
    for (int n = 1; n <= 11; ++n)
        EXPECT_TRUE(en.contains(QStringLiteral("TitleOption_%1").arg(n))) << n;
}

// Ties the tables to the lists in the resources: an entry added to the Fan or Temperature list
// fails here until its text exists.
TEST(TranslationTables, EveryListedFanValueAndSensorHasItsTexts)
{
    const Table en = readTs(QStringLiteral("en"));
    const Table de = readTs(QStringLiteral("de"));
    const QVariantList fans = Resources::propertyList(QStringLiteral("Fan")).toList();
    ASSERT_FALSE(fans.isEmpty());
    for (const QVariant &entry : fans) {
        // The menu key is built from the list entry: "ActualSpeed" gives "ActualSpeed_MenuTitle".
        const QString key = entry.toMap().value(QStringLiteral("Key")).toString() + QStringLiteral("_MenuTitle");
        // A missing text reads as empty and has no directives, so it fails this comparison too.
        EXPECT_EQ(directives(en.value(QStringLiteral("Localizable")).value(key)), "f") << key.toStdString();
    }
    const QVariantList sensors = Resources::propertyList(QStringLiteral("Temperature")).toList();
    ASSERT_FALSE(sensors.isEmpty());
    for (const QVariant &entry : sensors) {
        const QString name = entry.toMap().value(QStringLiteral("Key")).toString();
        // Only German is checked, because an English sensor name is shown as its own key.
        EXPECT_TRUE(de.value(temperature).contains(name)) << name.toStdString();
    }
}

} // namespace
