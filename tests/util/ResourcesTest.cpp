/*
 * Checks how resources are found: the data lists, the translation tables, the manual and the icon
 * files. Lists may come from a folder under the program's prefix or from the copy embedded in the
 * binary, and the tests fix which one wins and when the lookup falls back. Temporary prefixes
 * imitate an installation, so most file lookups take the program's folder as an argument. Other
 * tests check the content of the embedded lists, on which callers rely.
 */
#include "Resources.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>

#include "Format.h"
#include "TestSupport.h"

namespace {

// The type "plist" is answered with the JSON file, and a name that already carries its extension
// does not get a second one.
TEST(Resources, PathByNameAndType)
{
    const QString expected = QStringLiteral(":/corvane/Temperature.json");
    EXPECT_EQ(Resources::pathForResource(QStringLiteral("Temperature"), QStringLiteral("plist")), expected);
    EXPECT_EQ(Resources::pathForResource(QStringLiteral("Temperature"), QStringLiteral("json")), expected);
    EXPECT_EQ(Resources::pathForResource(QStringLiteral("Temperature.json"), QString()), expected);
    EXPECT_EQ(Resources::pathForResource(QStringLiteral("Temperature.json"), QStringLiteral("json")), expected);
}

// Absence is told by an empty path or an invalid QVariant.
TEST(Resources, AbsentNamesGiveNothing)
{
    EXPECT_TRUE(Resources::pathForResource(QStringLiteral("NoSuchList"), QStringLiteral("plist")).isEmpty());
    EXPECT_TRUE(Resources::pathForResource(QStringLiteral("Manual"), QStringLiteral("rtfd")).isEmpty());
    EXPECT_TRUE(Resources::pathForResource(QString(), QString()).isEmpty());
    // The resource folder itself and paths out of it are not resources.
    EXPECT_TRUE(Resources::pathForResource(QStringLiteral("i18n"), QString()).isEmpty());
    // This file is embedded, as CompiledTranslationTablesAreEmbedded shows, so the empty result
    // comes from the folder in the name and not from a missing file.
    EXPECT_TRUE(Resources::pathForResource(QStringLiteral("i18n/corvane_en.qm"), QString()).isEmpty());
    EXPECT_TRUE(Resources::pathForResource(QStringLiteral(".."), QString()).isEmpty());
    EXPECT_FALSE(Resources::propertyList(QStringLiteral("NoSuchList")).isValid());
}

// The cases are no data, JSON cut off in the middle, and a string where a list is expected. Each
// gives an invalid value, which a caller can tell from an empty list.
TEST(Resources, UndecodableDataIsAbsent)
{
    EXPECT_FALSE(Resources::propertyListFromData(QByteArray()).isValid());
    EXPECT_FALSE(Resources::propertyListFromData("[{\"Key\": \"CPU Die\",").isValid());
    EXPECT_FALSE(Resources::propertyListFromData("\"just a string\"").isValid());
    EXPECT_EQ(Resources::propertyListFromData("[1, 2]").toList().size(), 2);
}

// Sensor names must not repeat, and each entry needs a key of exactly four characters.
TEST(Resources, TemperatureListHasUniqueSensorsWithFourCharacterKeys)
{
    const QVariantList list = Resources::propertyList(QStringLiteral("Temperature")).toList();
    ASSERT_FALSE(list.isEmpty());
    QSet<QString> names;
    for (const QVariant &entry : list) {
        const QVariantMap map = entry.toMap();
        const QString name = map.value(QStringLiteral("Key")).toString();
        EXPECT_FALSE(name.isEmpty());
        EXPECT_EQ(map.value(QStringLiteral("SMCKey")).toString().size(), 4) << name.toStdString();
        // Tested before the insert below; the other way round, each name would already be in the
        // set.
        EXPECT_FALSE(names.contains(name)) << name.toStdString();
        names.insert(name);
    }
    // The position matters too: this sensor has to come first in the list.
    const QVariantMap first = list.first().toMap();
    EXPECT_EQ(first.value(QStringLiteral("Key")).toString(), QStringLiteral("CPU Die"));
    EXPECT_EQ(first.value(QStringLiteral("SMCKey")).toString(), QStringLiteral("TC0D"));
}

// The SMCKey of a fan entry is a format. Filled with fan number 1 it must give a four-character
// key that begins with "F1".
TEST(Resources, FanListKeysAreFormatsOfTheFanNumber)
{
    const QVariantList list = Resources::propertyList(QStringLiteral("Fan")).toList();
    ASSERT_FALSE(list.isEmpty());
    bool hasActualSpeed = false;
    for (const QVariant &entry : list) {
        const QVariantMap map = entry.toMap();
        // One matching entry is enough, so the result is gathered over the loop and tested after
        // it.
        hasActualSpeed |= map.value(QStringLiteral("Key")).toString() == QLatin1String("ActualSpeed");
        const QString smcKey = Format::format(map.value(QStringLiteral("SMCKey")).toString(), {1});
        EXPECT_EQ(smcKey.size(), 4) << smcKey.toStdString();
        EXPECT_TRUE(smcKey.startsWith(QStringLiteral("F1"))) << smcKey.toStdString();
    }
    EXPECT_TRUE(hasActualSpeed);
}

TEST(Resources, CompiledTranslationTablesAreEmbedded)
{
    const QStringList tables = QDir(QStringLiteral(":/corvane/i18n")).entryList();
    // A missing folder lists as empty, so this fails too; the message shows the names that were
    // found.
    EXPECT_TRUE(tables.contains(QStringLiteral("corvane_en.qm"))) << tables.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(tables.contains(QStringLiteral("corvane_de.qm")));
}

} // namespace

namespace {

// The manual is looked up beside the program: in share/doc/corvane/manual under its prefix,
// which the build tree mirrors and an installation has.
TEST(Resources, ManualIsFoundInTheBuildTree)
{
    // The folder of the program is the starting point, and the manual is looked for relative to
    // it.
    const QString bin = QFileInfo(corvane::test::binPath(QStringLiteral("corvane"))).path();
    const QString manual = QDir::cleanPath(bin + QStringLiteral("/../share/doc/corvane/manual"));
    EXPECT_EQ(Resources::manualPath(QStringLiteral("en"), bin), manual + QStringLiteral("/index.html"));
    // English lies at the root of the manual, other languages in a folder named after their code.
    EXPECT_EQ(Resources::manualPath(QStringLiteral("de"), bin), manual + QStringLiteral("/de/index.html"));
}

// The order of the steps matters: each lookup runs against the tree as built so far, first without
// a manual, then with empty language folders, then with the pages.
TEST(Resources, ManualIsFoundInAnInstalledTreeInTheLanguageThereIs)
{
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    const QString bin = prefix.filePath(QStringLiteral("bin"));
    const QString manual = prefix.filePath(QStringLiteral("share/doc/corvane/manual"));
    ASSERT_TRUE(QDir().mkpath(bin));
    EXPECT_TRUE(Resources::manualPath(QStringLiteral("en"), bin).isEmpty()) << "no manual installed";

    ASSERT_TRUE(QDir().mkpath(manual + QStringLiteral("/de")));
    // A folder where the German page should be is no page.
    ASSERT_TRUE(QDir().mkpath(manual + QStringLiteral("/fr/index.html")));
    // The folder "de" exists but holds no page, and there is no English page to fall back to yet.
    EXPECT_TRUE(Resources::manualPath(QStringLiteral("de"), bin).isEmpty()) << "no page, no English either";
    ASSERT_TRUE(corvane::test::writeFile(manual + QStringLiteral("/index.html"), "<html></html>"));
    ASSERT_TRUE(corvane::test::writeFile(manual + QStringLiteral("/de/index.html"), "<html></html>"));

    // "de_AT" falls back to "de". "fr" has a folder in place of a page and gets English, as does
    // an empty language. "../../.." must not lead out of the manual and ends at the English page
    // as well.
    const struct {
        const char *language;
        const char *page;
    } cases[] = {
        {"en", "/index.html"},   {"de", "/de/index.html"}, {"de_AT", "/de/index.html"},
        {"fr", "/index.html"},   {"", "/index.html"},      {"../../..", "/index.html"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Resources::manualPath(QString::fromLatin1(c.language), bin), manual + QLatin1String(c.page))
            << c.language;
}

} // namespace

namespace {

// A prefix as an installation lays it out: bin/ made, files written with their folders.
class InstalledPrefix : public ::testing::Test
{
protected:
    // Done here and not in a constructor, because a failing ASSERT in SetUp() keeps the test body
    // from running.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        bin = path(QStringLiteral("bin"));
        ASSERT_TRUE(QDir().mkpath(bin));
    }
    // Cleaned so that the result can be compared as text with the paths Resources returns.
    QString path(const QString &relative) const { return QDir::cleanPath(m_dir.filePath(relative)); }
    // Makes the missing parent folders first. Returns false when the folder or the file cannot be
    // written, so callers wrap it in ASSERT_TRUE.
    bool write(const QString &relative, const QByteArray &text) const
    {
        const QString file = path(relative);
        return QDir().mkpath(QFileInfo(file).path()) && corvane::test::writeFile(file, text);
    }
    // The program folder handed to Resources; set in SetUp() and empty before that.
    QString bin;

private:
    // Removed with the fixture, so each test starts with an empty prefix of its own.
    QTemporaryDir m_dir;
};

// An installed tree keeps the lists as files in share/corvane under the program's prefix:
// a file there is taken before the embedded copy, and anything there that is no readable
// list gives way to the embedded one instead of leaving the program without it.
TEST_F(InstalledPrefix, DataFilesComeBeforeTheEmbeddedOnes)
{
    const QString data = path(QStringLiteral("share/corvane"));
    // The folder must exist to be reported; until then lookups go to the embedded copy.
    EXPECT_TRUE(Resources::dataFolder(bin).isEmpty());
    EXPECT_EQ(Resources::pathForResource(QStringLiteral("Temperature"), QStringLiteral("plist"), bin),
              QStringLiteral(":/corvane/Temperature.json"))
        << "no share/corvane: the embedded copy";

    // Creates share/corvane on the way and puts a folder where the Fan list would be.
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/Fan.json")));
    ASSERT_TRUE(write(QStringLiteral("share/corvane/Temperature.json"), R"([{"Key": "Installed"}])"));
    // Cut off on purpose, so the file can be opened but not parsed.
    ASSERT_TRUE(write(QStringLiteral("share/corvane/HwmonKeys.json"), "[{\"Key\": "));
    EXPECT_EQ(Resources::dataFolder(bin), data);

    EXPECT_EQ(Resources::pathForResource(QStringLiteral("Temperature"), QStringLiteral("plist"), bin),
              data + QStringLiteral("/Temperature.json"));
    const QVariantList installed = Resources::propertyList(QStringLiteral("Temperature"), bin).toList();
    ASSERT_EQ(installed.size(), 1);
    EXPECT_EQ(installed.first().toMap().value(QStringLiteral("Key")).toString(), QStringLiteral("Installed"));

    // A folder in the file's place, a file that does not parse: the embedded lists.
    EXPECT_EQ(Resources::pathForResource(QStringLiteral("Fan"), QStringLiteral("plist"), bin),
              QStringLiteral(":/corvane/Fan.json"));
    // An empty program folder gives the embedded list to compare with.
    EXPECT_EQ(Resources::propertyList(QStringLiteral("Fan"), bin), Resources::propertyList(QStringLiteral("Fan"), {}));
    const QVariant hwmon = Resources::propertyList(QStringLiteral("HwmonKeys"), bin);
    // Two invalid values would compare equal below, so validity is checked on its own.
    EXPECT_TRUE(hwmon.isValid());
    EXPECT_EQ(hwmon, Resources::propertyList(QStringLiteral("HwmonKeys"), {}));

    // Names still may not reach out of the folder.
    ASSERT_TRUE(write(QStringLiteral("share/Outside.json"), "[1]"));
    // Outside.json exists one level above the data folder and holds a proper list, so it is the
    // "../" in the name that makes the lookup fail.
    EXPECT_TRUE(Resources::pathForResource(QStringLiteral("../Outside"), QStringLiteral("plist"), bin).isEmpty());
    EXPECT_FALSE(Resources::propertyList(QStringLiteral("../Outside"), bin).isValid());
}

// The window icon comes from the sizes installed for the menu entry; the scalable one and
// anything that is no size folder are passed over.
TEST_F(InstalledPrefix, ApplicationIconFilesAreThePixelSizes)
{
    EXPECT_TRUE(Resources::applicationIconFiles(bin).isEmpty());
    const QString hicolor = QStringLiteral("share/icons/hicolor/");
    // The first three are the icons wanted. Each of the others breaks one rule: not in a
    // pixel-size folder, a size that is not square, or another program's name.
    for (const char *file : {"48x48/apps/corvane.png", "16x16/apps/corvane.png", "256x256/apps/corvane.png",
                             "scalable/apps/corvane.svg", "scalable/apps/corvane.png", "32x16/apps/corvane.png",
                             "22x22/apps/other.png"})
        ASSERT_TRUE(write(hicolor + QLatin1String(file), "image"));
    ASSERT_TRUE(QDir().mkpath(path(hicolor + QStringLiteral("64x64/apps/corvane.png")))) << "a folder is no icon";

    // Sorted by size as a number. As text, 256x256 would come before 48x48.
    const QStringList expected = {path(hicolor + QStringLiteral("16x16/apps/corvane.png")),
                                  path(hicolor + QStringLiteral("48x48/apps/corvane.png")),
                                  path(hicolor + QStringLiteral("256x256/apps/corvane.png"))};
    EXPECT_EQ(Resources::applicationIconFiles(bin), expected);
}

} // namespace
