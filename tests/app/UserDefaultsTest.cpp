/*
 * Exercises the UserDefaults store, and the EngineSettings helpers on top of it, against real
 * files in temporary folders. The usual path is to put text on disk, open a store on it, change a
 * value, call synchronize(), then compare the file's bytes, the folder's listing and what a second
 * store reads back. A store is often confined to a block so that it is destroyed before the disk
 * is inspected. Where a file was unreadable at opening and still is at the save,
 * setSaveReplacesUnreadable(true) must come before synchronize() for it to be replaced.
 */
#include "EngineSettings.h"
#include "TestSupport.h"
#include "TopMonitor.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <unistd.h>

using corvane::test::writeFile;

namespace {

// A path that cannot be opened gives a marker instead of a test failure, so a "before" and an
// "after" reading can still be compared when the file is absent or has no read permission.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Every name in a folder, hidden ones too: a lock, temporary or .broken file left behind shows.
QStringList listing(const QString &folder)
{
    // QDir::System brings in FIFOs and links that lead nowhere, which QDir otherwise leaves out.
    // Sorting by name lets two listings be compared with ==.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// What stands at path without following a link: its type and, for a link, where it leads.
std::string describe(const QString &path)
{
    struct stat st;
    // lstat, not stat: stat would report a link to a FIFO as a FIFO, so a link replaced by its
    // target's type would go unnoticed.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "absent";
    // Only the file type bits are kept, as a decimal number. The result is meant for comparing
    // with another call's result, and a change of permissions does not alter it.
    std::string kind = std::to_string(st.st_mode & S_IFMT);
    if (S_ISLNK(st.st_mode))
        kind += " -> " + QFileInfo(path).symLinkTarget().toStdString();
    return kind;
}

// Opens a store that would block on a FIFO if it opened one: after a while a writer appears
// and closes at once, which releases a reader; released tells that it had to.
std::unique_ptr<UserDefaults> openGuarded(const QString &path, bool &released,
                                          UserDefaults::Access access = UserDefaults::Access::ReadWrite)
{
    // The flags cross threads in opposite directions, hence the atomics: done tells the guard that
    // the store is open, freed tells the caller that the guard had to step in.
    std::atomic<bool> done{false};
    std::atomic<bool> freed{false};
    std::thread guard([&] {
        // The guard waits at most 200 x 50 ms = 10 s. When the store opens at once, the loop ends
        // at its next wake-up, so a normal opening costs about 50 ms.
        for (int i = 0; i < 200 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (done)
            return;
        // With O_NONBLOCK, opening a FIFO for writing fails at once if nobody is reading it. The
        // guard therefore cannot get stuck itself, and on a FIFO success means that a reader was
        // waiting.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            freed = true;
            ::close(fd);
        }
    });
    // The constructor runs on the calling thread, because it is the call that might block.
    auto defaults = std::make_unique<UserDefaults>(path, access);
    done = true;
    guard.join();
    // Read after the join, when the guard can no longer change freed.
    released = freed;
    return defaults;
}

// Gives each test its own empty folder, since googletest builds a new fixture object per test. The
// two helpers work on one fixed file name in it.
class Settings : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running without a usable folder.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Puts the bytes on disk exactly as given, bypassing the store and QSettings, so malformed
    // text can be set up too. The file is closed by the time the path is returned, which lets the
    // call stand directly in a store's constructor argument.
    QString write(const QByteArray &text)
    {
        const QString path = m_dir.filePath(QStringLiteral("Corvane.conf"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        return path;
    }
    // Unlike readAll(), a file that cannot be opened fails the test here.
    QByteArray read() const
    {
        QFile file(m_dir.filePath(QStringLiteral("Corvane.conf")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // Outlives the stores local to a test body, so the folder is still there when their
    // destructors run.
    QTemporaryDir m_dir;
};

TEST_F(Settings, HandEditedFileIsRead)
{
    UserDefaults defaults(write("[General]\nlistMax=15\ncheckMemory=true\nsortByMemory=1\n"
                                "titleTypesToDisplay=1, 3, 5\nitemWidth=72.5\n"));
    // Registered defaults fill gaps and do not override the file: listMax stays 15 here, though
    // its default is 10.
    EngineSettings::registerDefaults(defaults);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("listMax")), 15);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("refreshSec")), 3) << "registered default";
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("networkMax")), 5);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("checkMemory")));
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("sortByMemory")));
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("fahrenheit"))) << "absent and unregistered: off";
    // List items come back as text without the spaces that followed the commas.
    EXPECT_EQ(defaults.stringListForKey(QStringLiteral("titleTypesToDisplay")), (QStringList{"1", "3", "5"}));
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(QStringLiteral("itemWidth")), 72.5);
}

TEST_F(Settings, UnusableValuesFallBackToDefaults)
{
    // Two kinds of bad value: "lots" and "maybe" cannot be converted, while 0 and -1 are proper
    // integers that are out of range for their setting.
    UserDefaults defaults(write("[General]\nlistMax=lots\nrefreshSec=0\nnetworkMax=-1\nfahrenheit=maybe\n"));
    EngineSettings::registerDefaults(defaults);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("listMax")), 10);
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("fahrenheit")));
    // Since -1 converts without trouble, the fallback to 5 is checked through EngineSettings
    // rather than through integerForKey().
    EXPECT_EQ(EngineSettings::networkMax(defaults), 5);

    corvane::test::ensureApplication();
    TopMonitor monitor;
    EngineSettings::apply(defaults, monitor);
    EXPECT_EQ(monitor.listMax(), 10);
    EXPECT_EQ(monitor.refreshSec(), 3) << "0 would divide the rates by zero";
    EXPECT_TRUE(monitor.monitorProcessUsage());
    EXPECT_TRUE(monitor.runTop()) << "switching process usage on starts the sampler";
    // Stops the sampler that apply() started before the monitor goes out of scope.
    monitor.stopMonitoringTop();
}

TEST_F(Settings, WritesStayEditable)
{
    const QString path = write("");
    {
        UserDefaults defaults(path);
        defaults.setList(QStringLiteral("titleTypesToDisplay"), {1, 4});
        defaults.setList(QStringLiteral("toggleTitleOptionArray"), {true, false});
        defaults.setBool(QStringLiteral("showIcon"), true);
        defaults.setInteger(QStringLiteral("listMax"), 12);
        defaults.synchronize();
    }
    // The raw bytes are checked because a round trip through the store would also pass with an
    // encoding that a person could not edit.
    const QByteArray text = read();
    EXPECT_TRUE(text.contains("titleTypesToDisplay=1, 4")) << text.constData();
    EXPECT_TRUE(text.contains("toggleTitleOptionArray=true, false")) << text.constData();
    EXPECT_TRUE(text.contains("showIcon=true")) << text.constData();
    UserDefaults again(path);
    EXPECT_EQ(again.integerForKey(QStringLiteral("listMax")), 12);
    // The item type does not survive the file: booleans that went in come back as the words "true"
    // and "false".
    EXPECT_EQ(again.stringListForKey(QStringLiteral("toggleTitleOptionArray")), (QStringList{"true", "false"}));
}

TEST_F(Settings, UnreadableFileIsLeftAloneUntilSaved)
{
    // A folder where the file should be cannot be read, whatever the user's rights.
    const QString path = m_dir.filePath(QStringLiteral("Corvane.conf"));
    ASSERT_TRUE(QDir().mkdir(path));
    UserDefaults defaults(path);
    EngineSettings::registerDefaults(defaults);
    EXPECT_FALSE(defaults.isReadable());
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("listMax")), 10);
    // The change lives in memory, so it can be read back although the file cannot take it.
    defaults.setInteger(QStringLiteral("refreshSec"), 2);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("refreshSec")), 2) << "this run sees its own change";
    // Called without setSaveReplacesUnreadable(true), so what stands at the path has to stay
    // there.
    defaults.synchronize();
    EXPECT_TRUE(QFileInfo(path).isDir()) << "nothing was written over it";
}

TEST_F(Settings, WhatIsNoRegularFileIsNeitherReadNorWritten)
{
    struct Case {
        const char *name;
        // Creates the object at a path that does not exist yet and returns whether that worked, so
        // a failed setup is not mistaken for a failure of the store.
        std::function<bool(const QString &path)> make;
        const char *said; // in the reason given
    };
    // Objects at the path itself and links to them are separate cases because the reason must name
    // both the link and what it leads to. A missing target and a loop also fail differently when
    // followed, so they have different reasons.
    const Case cases[] = {
        {"a FIFO", [](const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
         "a FIFO"},
        {"a link to /dev/null", [](const QString &path) { return QFile::link(QStringLiteral("/dev/null"), path); },
         "a symbolic link to a character device"},
        {"a link to a FIFO",
         [](const QString &path) {
             // This FIFO sits beside the link in the same folder, so the listing taken after the
             // setup already holds two names.
             const QString fifo = path + QStringLiteral("-fifo");
             return ::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0 && QFile::link(fifo, path);
         },
         "a symbolic link to a FIFO"},
        {"a link to nothing", [](const QString &path) { return QFile::link(path + QStringLiteral("-gone"), path); },
         "a symbolic link to nothing"},
        {"a link to itself", [](const QString &path) { return QFile::link(path, path); },
         "a symbolic link that cannot be followed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case, so that a leftover from one case cannot hide in the next one's
        // listing.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Corvane.conf"));
        ASSERT_TRUE(c.make(path));
        // Taken before the store is opened, so a side effect of opening counts as well as one of
        // saving.
        const std::string before = describe(path);
        const QStringList names = listing(dir.path());

        bool released = false;
        std::unique_ptr<UserDefaults> defaults = openGuarded(path, released);
        EXPECT_FALSE(released) << "opening the store blocked on the file";
        EngineSettings::registerDefaults(*defaults);
        EXPECT_FALSE(defaults->isReadable());
        EXPECT_EQ(defaults->integerForKey(QStringLiteral("listMax")), 10);
        defaults->setInteger(QStringLiteral("listMax"), 12);
        EXPECT_EQ(defaults->integerForKey(QStringLiteral("listMax")), 12) << "this run sees its own change";
        // The permission to replace covers unreadable regular files. Here the save must still
        // refuse and say why.
        defaults->setSaveReplacesUnreadable(true);
        EXPECT_FALSE(defaults->synchronize());
        EXPECT_TRUE(defaults->saveError().contains(QString::fromLatin1(c.said))) << defaults->saveError().toStdString();

        EXPECT_EQ(describe(path), before);
        EXPECT_EQ(listing(dir.path()), names) << "nothing was made beside it";
    }
    // A save that followed the link and renamed a new file over its target would, for root, turn
    // the system's device into a regular file. Hence this look at the real device after the loop.
    struct stat null;
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode)) << "/dev/null was replaced";
}

TEST_F(Settings, LinkToARegularFileIsFollowedAndStaysALink)
{
    // The target lies in a different folder from the link, so files left behind on either side can
    // be told apart.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("kept-in-git.conf"));
    ASSERT_TRUE(writeFile(target, "[General]\nlistMax=15\nfahrenheit=true\n"));
    // Mode 0600 is narrower than what a newly created file commonly gets, so a replacement that
    // did not carry the rights over would show.
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
    const QString path = m_dir.filePath(QStringLiteral("Corvane.conf"));
    ASSERT_TRUE(QFile::link(target, path));

    UserDefaults defaults(path);
    ASSERT_TRUE(defaults.isReadable());
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("listMax")), 15);
    // One key is changed and the other left alone, so the save has to keep fahrenheit from the
    // file as well as write the new value.
    defaults.setInteger(QStringLiteral("listMax"), 7);
    EXPECT_TRUE(defaults.synchronize()) << defaults.saveError().toStdString();

    EXPECT_EQ(QFileInfo(path).symLinkTarget(), target);
    const QByteArray text = readAll(target);
    EXPECT_TRUE(text.contains("listMax=7")) << text.constData();
    EXPECT_TRUE(text.contains("fahrenheit=true")) << text.constData();
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file stays private";
    EXPECT_EQ(listing(m_dir.path()), QStringList{"Corvane.conf"});
    EXPECT_EQ(listing(elsewhere.path()), QStringList{"kept-in-git.conf"});
}

TEST_F(Settings, UnreadableFileIsKeptAsideOnceBeforeItIsReplaced)
{
    const QString path = m_dir.filePath(QStringLiteral("Corvane.conf"));
    const QString broken = path + QStringLiteral(".broken");
    // The section header lacks its closing bracket, which makes the whole file count as unreadable
    // although listMax=15 could be picked out by eye.
    const QByteArray first("[General\nlistMax=15\n");
    {
        UserDefaults defaults(write(first));
        ASSERT_FALSE(defaults.isReadable());
        defaults.setInteger(QStringLiteral("refreshSec"), 2);
        // A true result means that nothing failed, not that the change is on disk: the file still
        // holds its old bytes and no copy has been made.
        EXPECT_TRUE(defaults.synchronize()) << "the change waits for the save at quit";
        EXPECT_EQ(read(), first);
        EXPECT_FALSE(QFileInfo::exists(broken));

        // No value is set again before the next save, so what gets written is the change still
        // pending from above.
        defaults.setSaveReplacesUnreadable(true);
        EXPECT_TRUE(defaults.synchronize()) << defaults.saveError().toStdString();
        EXPECT_EQ(readAll(broken), first);
        EXPECT_TRUE(defaults.isReadable());
        EXPECT_TRUE(defaults.saveError().isEmpty());
    }
    UserDefaults reread(path);
    EXPECT_TRUE(reread.isReadable());
    EXPECT_EQ(reread.integerForKey(QStringLiteral("refreshSec")), 2);
    EXPECT_FALSE(reread.contains(QStringLiteral("listMax"))) << "the defaults were in force, not a guess at the text";

    // A later broken file finds the earlier copy there: neither is written over.
    const QByteArray second("[General]\nlistMax=15\n[Graph\n");
    {
        UserDefaults defaults(write(second));
        defaults.setInteger(QStringLiteral("refreshSec"), 4);
        defaults.setSaveReplacesUnreadable(true);
        // The one copy name is taken by other text, so the save is refused and the reason names
        // the copy that stands in the way.
        EXPECT_FALSE(defaults.synchronize());
        EXPECT_TRUE(defaults.saveError().contains(broken)) << defaults.saveError().toStdString();
        EXPECT_EQ(read(), second);
        EXPECT_EQ(readAll(broken), first);
    }
    // The same text as the kept copy loses nothing when it is replaced.
    {
        UserDefaults defaults(write(first));
        defaults.setInteger(QStringLiteral("refreshSec"), 5);
        defaults.setSaveReplacesUnreadable(true);
        EXPECT_TRUE(defaults.synchronize()) << defaults.saveError().toStdString();
        // The existing copy already holds these bytes, so it serves as the backup and the save can
        // go ahead.
        EXPECT_EQ(readAll(broken), first);
        EXPECT_EQ(UserDefaults(path).integerForKey(QStringLiteral("refreshSec")), 5);
    }
    EXPECT_EQ(listing(m_dir.path()), (QStringList{"Corvane.conf", "Corvane.conf.broken"}));
}

// QSettings decodes a serialised value (@Variant) by allocating whatever length it claims,
// and reads a file of any size whole: such files are not handed to it at all, and count as
// unreadable (kept aside at the save, then replaced by the settings in force).
TEST_F(Settings, FilesQSettingsMustNotParseCountAsUnreadable)
{
    const struct {
        const char *name;
        // Doubled backslashes in the source put the escape sequence itself into the file for
        // QSettings to decode: \x40 and \100 both give 64, the code of '@'. The byte-order marks
        // have single backslashes and are real bytes. The oversized case is well formed apart from
        // 16 << 20 = 16777216 bytes of comment, so its size alone decides.
        QByteArray text;
        bool readable;
        // The default suits the cases that store "@@Variant(x)", where the doubled '@' is read as
        // one. Cases that are not readable ignore it.
        const char *storedName = "@Variant(x)"; // with readable: what "name" reads as
    } cases[] = {
        // The claimed length is about 4 GiB.
        {"serialised string of a huge length", QByteArray("[General]\nlistMax=@Variant(\\0\\0\\0\\n\\xff\\xff\\xff\\xf0)\n"), false},
        {"serialised value in a list", QByteArray("[General]\ngraphWindowKeys=CPUTotalUsage, @Variant(\\0\\0\\0\\x2)\n"), false},
        {"serialised date", QByteArray("[General]\nlistMax=@DateTime(\\0\\0)\n"), false},
        // QSettings unescapes a value before it looks for serialised data.
        {"'@' written as a hexadecimal escape", QByteArray("[General]\nlistMax=\\x40Variant(\\0\\0\\0\\n\\xff\\xff\\xff\\xf0)\n"), false},
        {"'@' written as an octal escape", QByteArray("[General]\nlistMax=\\100Variant(\\0\\0\\0\\x2)\n"), false},
        {"the word cut by an empty quote", QByteArray("[General]\nlistMax=@V\"\"ariant(\\0\\0\\0\\x2)\n"), false},
        {"quoted list item, spaces after it", QByteArray("[General]\nkeys=a, \"@DateTime(\\0\\0)\"  , b\n"), false},
        // QSettings decodes a value's bytes as UTF-8, which drops a byte-order mark at its start.
        {"a byte-order mark before the '@'", QByteArray("[General]\nlistMax=\xef\xbb\xbf@Variant(\\0\\0\\0\\x1\\x1)\n"), false},
        {"the mark cut from its end by an empty quote", QByteArray("[General]\nlistMax=\xef\xbb\"\"\xbf@Variant(\\0\\0\\0\\x1\\x1)\n"), false},
        {"larger than any settings file", "[General]\nlistMax=15\n; " + QByteArray(16 << 20, 'x') + "\n", false},
        // Text that begins with '@' is written as "@@...": that is plain text, read as such.
        {"escaped text", QByteArray("[General]\nlistMax=15\nname=@@Variant(x)\n"), true},
        // Plain text: QSettings decodes only a whole text or list item that is one.
        {"inside a longer text", QByteArray("[General]\nlistMax=15\nname=a@Variant(x)\n"), true, "a@Variant(x)"},
        {"what a save writes of such a text", QByteArray("[General]\nlistMax=15\nname=\"sax=l@fahrenheit=@Variant(&9mm[G\"\n"), true,
         "sax=l@fahrenheit=@Variant(&9mm[G"},
        // Only the value's first bytes may be a mark QSettings drops: before a list's second
        // item, or after other text, it stays part of the text.
        {"a byte-order mark before a later list item", QByteArray("[General]\nlistMax=15\nname=a, \xef\xbb\xbf@Variant(x)\n"), true, ""},
        {"quoted, with spaces before its end", QByteArray("[General]\nlistMax=15\nname=\"@Variant(x) \"\n"), true, "@Variant(x) "},
        {"in a comment and a section's name", QByteArray("; @Variant(x)\n[@Variant(y)]\nz=1\n[General]\nlistMax=15\nname=@@Variant(x)\n"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(c.text);
        const QString broken = path + QStringLiteral(".broken");
        // The cases share one folder. A copy left by the previous case would hold different text
        // and make the next save refuse.
        QFile::remove(broken);
        {
            UserDefaults defaults(path);
            EXPECT_EQ(defaults.isReadable(), c.readable);
            if (!c.readable) {
                // Nothing is taken from an unreadable file, not even a plain line such as the
                // listMax=15 in the oversized case. No defaults are registered here, so contains()
                // reflects the file alone.
                EXPECT_FALSE(defaults.contains(QStringLiteral("listMax")));
                EXPECT_FALSE(defaults.contains(QStringLiteral("graphWindowKeys")));
            } else {
                EXPECT_EQ(defaults.integerForKey(QStringLiteral("listMax")), 15);
                EXPECT_EQ(defaults.objectForKey(QStringLiteral("name")).toString(), QString::fromUtf8(c.storedName));
            }
            defaults.setInteger(QStringLiteral("refreshSec"), 2);
            // Set for the readable cases too, where it must have no effect: no copy may appear for
            // them.
            defaults.setSaveReplacesUnreadable(true);
            EXPECT_TRUE(defaults.synchronize()) << defaults.saveError().toStdString();
            EXPECT_TRUE(defaults.isReadable());
        }
        if (!c.readable)
            EXPECT_EQ(readAll(broken), c.text);
        else
            EXPECT_FALSE(QFileInfo::exists(broken));
        UserDefaults reread(path);
        EXPECT_TRUE(reread.isReadable());
        EXPECT_EQ(reread.integerForKey(QStringLiteral("refreshSec")), 2);
        // The replacement holds just what the store had. For an unreadable file listMax was not
        // part of that, so it is gone from the new file and survives in the copy.
        EXPECT_EQ(reread.contains(QStringLiteral("listMax")), c.readable);
        QStringList expected{"Corvane.conf"};
        if (!c.readable)
            expected << "Corvane.conf.broken";
        EXPECT_EQ(listing(m_dir.path()), expected) << "nothing else is left in the folder";
    }
}

TEST_F(Settings, FileBrokenOrMendedWhileRunningIsReadAgainAtTheSave)
{
    const QString path = m_dir.filePath(QStringLiteral("Corvane.conf"));
    const QString broken = path + QStringLiteral(".broken");

    // Clean at start, then a person's edit breaks it: it is kept before the save replaces it.
    {
        UserDefaults defaults(write("[General]\nlistMax=15\n"));
        ASSERT_TRUE(defaults.isReadable());
        // The last line has no '=', which is what breaks the file. It is written behind the
        // store's back, after a successful opening.
        const QByteArray edited("[General]\nlistMax=16\nfahrenheit\n");
        ASSERT_TRUE(writeFile(path, edited));
        defaults.setInteger(QStringLiteral("refreshSec"), 2);
        // No setSaveReplacesUnreadable(true) is needed here, because the file was readable when
        // the store opened. The save notices the damage, makes the copy and then writes.
        EXPECT_TRUE(defaults.synchronize()) << defaults.saveError().toStdString();
        EXPECT_EQ(readAll(broken), edited);
        UserDefaults reread(path);
        EXPECT_TRUE(reread.isReadable());
        // The 15 comes from what the store read at the start. The edit to 16 is found only in the
        // copy.
        EXPECT_EQ(reread.integerForKey(QStringLiteral("listMax")), 15);
        EXPECT_EQ(reread.integerForKey(QStringLiteral("refreshSec")), 2);
    }
    // Cleared so that the check below can show that the second half makes no copy of its own.
    ASSERT_TRUE(QFile::remove(broken));

    // Unreadable at start, mended before the save: it is merged into, like any good file.
    {
        UserDefaults defaults(write("[General\n"));
        ASSERT_FALSE(defaults.isReadable());
        ASSERT_TRUE(writeFile(path, "[General]\nlistMax=15\n"));
        defaults.setInteger(QStringLiteral("refreshSec"), 2);
        defaults.setSaveReplacesUnreadable(true);
        EXPECT_TRUE(defaults.synchronize()) << defaults.saveError().toStdString();
        EXPECT_FALSE(QFileInfo::exists(broken));
        UserDefaults reread(path);
        // The store had no listMax when it opened, so this value can only have come from reading
        // the mended file again during the save.
        EXPECT_EQ(reread.integerForKey(QStringLiteral("listMax")), 15);
        EXPECT_EQ(reread.integerForKey(QStringLiteral("refreshSec")), 2);
    }
}

// Names this long still fit, but the ones QSettings and the copy make beside them do not:
// a save that fails half way, for root as for anyone else.
QString longName(const QTemporaryDir &dir)
{
    // The name is 245 + 5 = 250 bytes, against the usual limit of 255. Adding ".broken" makes 257,
    // which is too long, while ".lock" makes exactly 255 and still fits. Changing the 245 can
    // shift which step fails.
    return dir.filePath(QString(245, u'c') + QStringLiteral(".conf"));
}

TEST_F(Settings, SaveFailuresSayWhyAndLeaveTheFileAsItWas)
{
    struct Case {
        const char *name;
        // Runs in an empty folder of its own and may also change that folder's permissions.
        std::function<QString(const QTemporaryDir &dir)> prepare; // returns the settings file
        int error;                                               // errno whose text the reason holds, or 0
        const char *said;                                        // else in the reason
    };
    const Case cases[] = {
        {"its folder is a file",
         [](const QTemporaryDir &dir) {
             // A regular file stands where a folder is needed, so the settings path below it
             // cannot exist. Both readings of it give the marker from readAll().
             writeFile(dir.filePath(QStringLiteral("Corvane")), "not a folder");
             return dir.filePath(QStringLiteral("Corvane/Corvane.conf"));
         },
         ENOTDIR, nullptr},
        {"no new file can be made beside it",
         [](const QTemporaryDir &dir) {
             writeFile(longName(dir), "[General]\nlistMax=15\n");
             return longName(dir);
         },
         ENAMETOOLONG, nullptr},
        {"a folder stands where its lock goes",
         [](const QTemporaryDir &dir) {
             const QString path = dir.filePath(QStringLiteral("Corvane.conf"));
             writeFile(path, "[General]\nlistMax=15\n");
             // A folder cannot be opened or removed as a lock file. The reason is matched by the
             // word "lock" instead of an errno text.
             QDir().mkdir(path + QStringLiteral(".lock"));
             return path;
         },
         0, "lock"},
        {"an unreadable file cannot be kept aside",
         [](const QTemporaryDir &dir) {
             writeFile(longName(dir), "[General\nlistMax=15\n");
             return longName(dir);
         },
         ENAMETOOLONG, ".broken"},
    };
    // Moved into a vector because the cases that depend on permissions are added at run time.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Rights stop everyone but root.
    if (::geteuid() != 0) {
        // Mode 0500 lets the owner list the folder and read the file but create nothing in it. The
        // loop restores 0700 at the end so that the temporary folder can be removed.
        all.push_back({"a folder without write access",
                       [](const QTemporaryDir &dir) {
                           const QString path = dir.filePath(QStringLiteral("Corvane.conf"));
                           writeFile(path, "[General]\nlistMax=15\n");
                           ::chmod(QFile::encodeName(dir.path()).constData(), 0500);
                           return path;
                       },
                       EACCES, nullptr});
        // Mode 0200 allows writing but not reading, so the old content cannot be copied and must
        // not be overwritten unseen. readAll() gives its marker before and after, which leaves the
        // listing to show that nothing was added.
        all.push_back({"a file without read access cannot be kept aside",
                       [](const QTemporaryDir &dir) {
                           const QString path = dir.filePath(QStringLiteral("Corvane.conf"));
                           writeFile(path, "[General]\nlistMax=15\n");
                           ::chmod(QFile::encodeName(path).constData(), 0200);
                           return path;
                       },
                       0, ".broken"});
    }
    for (const Case &c : all) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = c.prepare(dir);
        const QByteArray before = readAll(path);
        const QStringList names = listing(dir.path());
        UserDefaults defaults(path);
        defaults.setInteger(QStringLiteral("refreshSec"), 2);
        defaults.setSaveReplacesUnreadable(true);
        EXPECT_FALSE(defaults.synchronize());
        const QString reason = defaults.saveError();
        // A case can set both expectations, as the unreadable file with the long name does: its
        // reason must hold the system's error text and name the copy.
        if (c.error) {
            EXPECT_TRUE(reason.contains(QString::fromLocal8Bit(std::strerror(c.error)))) << reason.toStdString();
        }
        if (c.said) {
            EXPECT_TRUE(reason.contains(QString::fromLatin1(c.said))) << reason.toStdString();
        }
        EXPECT_EQ(readAll(path), before);
        EXPECT_EQ(listing(dir.path()), names);
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("refreshSec")), 2) << "the change is kept for another try";
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    }
}

TEST_F(Settings, FailedSaveIsTriedAgainOnceTheCauseIsGone)
{
    const QString folder = m_dir.filePath(QStringLiteral("Corvane"));
    const QString path = folder + QStringLiteral("/Corvane.conf");
    ASSERT_TRUE(writeFile(folder, "not a folder"));
    UserDefaults defaults(path);
    defaults.setInteger(QStringLiteral("listMax"), 12);
    ASSERT_FALSE(defaults.synchronize());
    ASSERT_FALSE(defaults.saveError().isEmpty());

    // After this neither the file nor the folder exists, so the next save has to create the folder
    // as well.
    ASSERT_TRUE(QFile::remove(folder));
    // No setter is called between the two attempts: the failed save must have kept the change
    // pending. Success then clears the earlier reason.
    EXPECT_TRUE(defaults.synchronize()) << defaults.saveError().toStdString();
    EXPECT_TRUE(defaults.saveError().isEmpty());
    EXPECT_EQ(UserDefaults(path).integerForKey(QStringLiteral("listMax")), 12);
}

TEST_F(Settings, ReadOnlyStoreNeverWrites)
{
    const struct {
        const char *name;
        QByteArray text; // empty: no file
    } cases[] = {
        {"no file yet", {}},
        {"a good file", "[General]\nlistMax=15\ntitleTypeToDisplay=5\n"},
        {"an unreadable file", "[General\nlistMax=15\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Corvane.conf"));
        if (!c.text.isEmpty()) {
            ASSERT_TRUE(writeFile(path, c.text));
        }
        const QStringList names = listing(dir.path());
        // An application object must exist before events are processed further down.
        corvane::test::ensureApplication();
        {
            UserDefaults defaults(path, UserDefaults::Access::ReadOnly);
            EXPECT_TRUE(defaults.isReadOnly());
            defaults.setBool(QStringLiteral("NotFirstLaunch"), true);
            // In the good file this key is present, so its absence afterwards shows that the
            // removal hides a value loaded from disk.
            defaults.removeObject(QStringLiteral("titleTypeToDisplay"));
            defaults.setSaveReplacesUnreadable(true);
            // True again means that nothing failed: a read-only store has nothing to write, and
            // its changes stay visible in memory.
            EXPECT_TRUE(defaults.synchronize());
            EXPECT_TRUE(defaults.boolForKey(QStringLiteral("NotFirstLaunch")));
            EXPECT_FALSE(defaults.contains(QStringLiteral("titleTypeToDisplay")));
            // Nothing waits for the event loop either.
            QCoreApplication::processEvents();
        }
        // Checked after the block, so a write from the store's destructor would be caught too.
        // With no file at the start the listing is empty, and even a stray lock would show.
        EXPECT_EQ(listing(dir.path()), names);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(readAll(path), c.text);
        }
    }
}

TEST_F(Settings, OverlongListIsCutToWhatCanBeUsed)
{
    // Builds 200000 numbers plus a final word, about 1.5 MB of text. That is well below the 16 MiB
    // of the oversized case above, so the file still counts as readable.
    QByteArray text("[General]\ngraphWindowKeys=");
    for (int i = 0; i < 200000; ++i)
        text += QByteArray::number(i) + ", ";
    UserDefaults defaults(write(text + "last\n"));
    // The second argument caps the number of items and keeps those from the front: 64 items are
    // "0" to "63".
    const QStringList keys = defaults.stringListForKey(QStringLiteral("graphWindowKeys"), 64);
    ASSERT_EQ(keys.size(), 64);
    EXPECT_EQ(keys.first(), QStringLiteral("0"));
    EXPECT_EQ(keys.last(), QStringLiteral("63"));
    // A cap above the length changes nothing: 200000 numbers and "last" make 200001. This also
    // shows that the shorter result came from the cap and not from the file being cut when it was
    // read.
    EXPECT_EQ(defaults.stringListForKey(QStringLiteral("graphWindowKeys"), 300000).size(), 200001);
}

} // namespace
