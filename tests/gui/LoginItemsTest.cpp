/*
 * Checks how the application turns its own start at login on and off through autostart desktop
 * entries. The table test turns entry texts into entries with entryFromText, hands them to
 * loginSettingChange and compares the planned removals, the planned new name and the reported
 * foreign entry. The fixture tests run ChangeOurApplicationsLoginSetting on a folder below a
 * temporary directory and then look at names, modes, links and contents. Both kinds draw their
 * texts from ourEntry and otherEntry, which differ in the X-Corvane-Autostart marker. The last
 * test changes XDG_CONFIG_HOME for the whole process and has to put it back.
 */
#include "LoginItems.h"

#include "../sources/HostileFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The program path that counts as the current install. It is absolute because a program without an
// absolute path gets no entry, as the end of the table test checks.
const QString us = QStringLiteral("/usr/bin/corvane");

// The marker line makes the entry ours whatever program it starts. exec goes in as it is, so a
// caller who needs quotes writes them, and more follows the marker's line break, so it must be
// whole lines such as "Hidden=true\n".
QByteArray ourEntry(const char *exec, const char *more = "")
{
    return QByteArray("[Desktop Entry]\nType=Application\nName=Corvane\nExec=") + exec
        + "\nX-Corvane-Autostart=true\n" + more;
}

// Without the marker an entry that starts our very path still belongs to the user: switching off
// reports it and leaves it in place.
QByteArray otherEntry(const char *exec)
{
    return QByteArray("[Desktop Entry]\nType=Application\nName=Other\nExec=") + exec + "\n";
}

struct File {
    const char *name;
    QByteArray text;
};

// The switch over a folder's entries, as files with these texts read.
TEST(LoginItems, TheSwitchOverTheFolderEntries)
{
    // This entry has no marker and is still expected to be removed, so the marker is not the sole
    // sign of an entry of ours: the program path of the old bundle counts too.
    const QByteArray oldBundle = otherEntry("/Applications/Quillmoor.app/Contents/MacOS/Quillmoor.app/corvane");
    // The names in remove follow the order of files, since the lists are compared in order. In the
    // case of the older install place corvane.desktop stands in both remove and add: a name that
    // is being removed counts as free again. A malformed or foreign file keeps its name taken,
    // which pushes ours on to corvane-2.desktop or corvane-3.desktop.
    const struct {
        const char *name;
        QList<File> files;
        bool enabled;
        QStringList remove;
        // Empty means that no entry is written. QString compares null and empty as equal, so ""
        // also matches a change that never set the name.
        QString add;
        // Filled only for switching off while an entry that is not ours still starts the program;
        // switching on with the same entry expects it empty.
        QString foreign = {};
    } cases[] = {
        {"switching off removes ours", {{"corvane.desktop", ourEntry("/usr/bin/corvane")}}, false,
         {"corvane.desktop"}, ""},
        {"switching on appends ours once, after the others", {{"a.desktop", otherEntry("/usr/bin/a")}}, true, {},
         "corvane.desktop"},
        {"switching on when on adds none", {{"corvane.desktop", ourEntry("/usr/bin/corvane --flag")}}, true, {}, ""},
        {"switching off when off changes nothing", {{"a.desktop", otherEntry("/usr/bin/a")}}, false, {}, ""},
        {"an older install place's entry goes when switching on",
         {{"corvane.desktop", ourEntry("/opt/corvane/bin/corvane")}}, true, {"corvane.desktop"}, "corvane.desktop"},
        {"... and when switching off", {{"old.desktop", ourEntry("/opt/corvane/bin/corvane")}}, false,
         {"old.desktop"}, ""},
        {"... and when nothing else changes",
         {{"corvane.desktop", ourEntry("/usr/bin/corvane")}, {"quillmoor.desktop", oldBundle}}, true,
         {"quillmoor.desktop"}, ""},
        {"the path must match exactly",
         {{"a.desktop", ourEntry("/usr/bin//corvane")}, {"b.desktop", otherEntry("/usr/bin/Corvane")},
          {"c.desktop", ourEntry("\"/usr/bin/corvane \"")}},
         true, {"a.desktop", "c.desktop"}, "corvane.desktop"},
        {"another program's corvane.desktop is kept; ours takes the next free name",
         {{"corvane.desktop", otherEntry("/usr/bin/crow")}, {"corvane-2.desktop", otherEntry("/usr/bin/raven")}},
         true, {}, "corvane-3.desktop"},
        {"a malformed entry is skipped and kept",
         {{"corvane.desktop", "X-Corvane-Autostart=true\nExec=/usr/bin/corvane\n"}}, true, {}, "corvane-2.desktop"},
        {"an entry that starts us, not ours: no second one", {{"mine.desktop", otherEntry("/usr/bin/corvane")}}, true,
         {}, ""},
        {"... and switching off leaves it, saying so", {{"mine.desktop", otherEntry("/usr/bin/corvane")}}, false, {},
         "", "mine.desktop"},
        {"a hidden entry of ours starts nothing: replaced",
         {{"corvane.desktop", ourEntry("/usr/bin/corvane", "Hidden=true\n")}}, true, {"corvane.desktop"},
         "corvane.desktop"},
        {"every copy of ours goes when switching off",
         {{"corvane.desktop", ourEntry("/usr/bin/corvane")}, {"corvane-2.desktop", ourEntry("/usr/bin/corvane")}},
         false, {"corvane.desktop", "corvane-2.desktop"}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<LoginItems::Entry> entries;
        // Every file becomes an entry, malformed ones included, because the choice of a free name
        // has to know about them.
        for (const File &file : c.files)
            entries << LoginItems::entryFromText(QString::fromLatin1(file.name), file.text);
        const LoginItems::Change change = LoginItems::loginSettingChange(entries, c.enabled, us);
        EXPECT_EQ(change.remove, c.remove);
        EXPECT_EQ(change.add, c.add);
        EXPECT_EQ(change.foreignEntry, c.foreign);
    }
    EXPECT_TRUE(LoginItems::loginSettingChange({}, true, QStringLiteral("corvane")).isEmpty())
        << "no entry for a program without an absolute path";
}

// Each test gets a temporary directory of its own. Neither config nor autostart exists at first,
// so a test that needs the folder makes it and the others show that the switch does.
class LoginItemsFolderTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs with paths
    // below an invalid directory.
    void SetUp() override { ASSERT_TRUE(m_home.isValid()); }
    QString folder() const { return m_home.filePath(QStringLiteral("config/autostart")); }
    QString file(const char *name) const { return folder() + u'/' + QLatin1String(name); }
    static QFile::Permissions mode(const QString &path) { return QFileInfo(path).permissions(); }
    // QDir::System brings in FIFOs and dangling links, and QDir::Hidden brings in dot files, so a
    // leftover of either kind shows up in the comparison.
    QStringList names() const
    {
        return QDir(folder()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                        QDir::Name);
    }

    QTemporaryDir m_home;
};

TEST_F(LoginItemsFolderTest, OnWritesOurEntryAndOffRemovesIt)
{
    // A path the Exec rules must quote; the folders above autostart are missing too. The
    // modes hold whatever the umask says.
    const QString path = QStringLiteral("/opt/My Apps/$corvane 100%/corvane");
    // This mask takes away the owner's write bit and everything for group and others: a plain 0700
    // would come out as 0500 and 0644 as 0400. The modes below therefore hold only if they are set
    // explicitly. The mask belongs to the whole process, so it is put back right after the call.
    const mode_t umask = ::umask(0277);
    LoginItems::Result on = LoginItems::ChangeOurApplicationsLoginSetting(true, path, folder());
    ::umask(umask);
    EXPECT_TRUE(on.error.isEmpty()) << on.error.toStdString();
    EXPECT_TRUE(on.registered);
    EXPECT_EQ(names(), QStringList{"corvane.desktop"}) << "no temporary file is left";
    for (const QString &made : {folder(), m_home.filePath(QStringLiteral("config"))}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &info), 0);
        // The mask 07777 keeps the set-id and sticky bits in the comparison, so an extra one fails
        // the test as well.
        EXPECT_EQ(info.st_mode & 07777, 0700u) << made.toStdString();
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file("corvane.desktop")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_TRUE(S_ISREG(info.st_mode));

    QFile written(file("corvane.desktop"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    // Reading the file back with the parser shows that quoting and unquoting agree: the space, the
    // dollar sign and the percent sign in the path must all survive the round trip.
    const LoginItems::Entry entry = LoginItems::entryFromText(QStringLiteral("corvane.desktop"), text);
    EXPECT_TRUE(entry.readable && entry.ours && !entry.hidden);
    EXPECT_EQ(entry.program, path);
    EXPECT_TRUE(text.contains("\nType=Application\n") && text.contains("\nName=Corvane\n")) << text.toStdString();

    // The validator is an optional tool. Where it is not installed this check is passed over and
    // the ones above have to do.
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!validator.isEmpty()) {
        QProcess validate;
        // The validator's messages may come on either channel; merged, they all appear in the
        // failure text below.
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, {file("corvane.desktop")});
        ASSERT_TRUE(validate.waitForFinished(10000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    }

    on = LoginItems::ChangeOurApplicationsLoginSetting(true, path, folder());
    EXPECT_EQ(names(), QStringList{"corvane.desktop"}) << "switching on twice writes one entry";

    const LoginItems::Result off = LoginItems::ChangeOurApplicationsLoginSetting(false, path, folder());
    EXPECT_TRUE(off.error.isEmpty()) << off.error.toStdString();
    EXPECT_FALSE(off.registered);
    EXPECT_TRUE(names().isEmpty());
}

// What sits at corvane.desktop and is not a regular file of ours stays exactly as it is.
TEST_F(LoginItemsFolderTest, WhatIsNotOursAtOurNameIsLeftAlone)
{
    // The link target lies outside the autostart folder. Its text is compared once after all
    // cases, which shows that no case wrote through the link.
    const QString elsewhere = m_home.filePath(QStringLiteral("elsewhere.desktop"));
    ASSERT_TRUE(corvane::test::writeFile(elsewhere, otherEntry("/usr/bin/crow")));
    const struct {
        const char *name;
        std::function<bool(const QString &)> make;
    } cases[] = {
        {"a link to another program's entry", [&](const QString &at) { return QFile::link(elsewhere, at); }},
        {"a dangling link", [&](const QString &at) { return QFile::link(m_home.filePath(QStringLiteral("gone")), at); }},
        {"a link to /dev/null", [](const QString &at) { return QFile::link(QStringLiteral("/dev/null"), at); }},
        {"a FIFO", [](const QString &at) { return corvane::test::makeHostile(at, corvane::test::Hostile::Fifo); }},
        {"a folder", [](const QString &at) { return QDir().mkpath(at); }},
        {"another program's file", [](const QString &at) { return corvane::test::writeFile(at, otherEntry("/usr/bin/crow")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty folder. Otherwise the corvane-2.desktop of the case
        // before would already satisfy the last check of this one.
        QDir(folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder()));
        const QString ours = file("corvane.desktop");
        ASSERT_TRUE(c.make(ours));
        const QFileInfo before(ours);
        const QString target = before.symLinkTarget();

        // Reading never waits on the FIFO: the guard fails the case instead of hanging.
        const QString dir = folder();
        // The guarded code returns the error text, so the expected value is the empty string. It
        // captures the folder's path by value and does not reach back into the fixture.
        EXPECT_EQ(corvane::test::runGuarded([dir] {
                      const auto result = LoginItems::ChangeOurApplicationsLoginSetting(true, us, dir);
                      return result.registered && result.error.isEmpty() ? std::string() : result.error.toStdString();
                  }),
                  "");
        const QFileInfo after(ours);
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.symLinkTarget(), target);
        EXPECT_EQ(after.isDir(), before.isDir());
        // Whatever sits at the first name keeps it taken, even a link that leads nowhere, so our
        // entry goes to the second name.
        EXPECT_TRUE(QFileInfo::exists(file("corvane-2.desktop")));
    }
    QFile kept(elsewhere);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), otherEntry("/usr/bin/crow"));
}

// The counterpart to the links left alone above: here the text behind the link is ours but names
// an older program path. The link itself is removed, which frees the name for a new entry, and the
// file behind it keeps its old text.
TEST_F(LoginItemsFolderTest, AStaleLinkGoesButNotWhatItPointsTo)
{
    const QString target = m_home.filePath(QStringLiteral("dotfiles/corvane.desktop"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
    ASSERT_TRUE(corvane::test::writeFile(target, ourEntry("/opt/old/corvane")));
    ASSERT_TRUE(QDir().mkpath(folder()));
    ASSERT_TRUE(QFile::link(target, file("corvane.desktop")));

    const LoginItems::Result on = LoginItems::ChangeOurApplicationsLoginSetting(true, us, folder());
    EXPECT_TRUE(on.registered) << on.error.toStdString();
    EXPECT_FALSE(QFileInfo(file("corvane.desktop")).isSymLink()) << "a new regular file in place of the link";
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), ourEntry("/opt/old/corvane"));
}

TEST_F(LoginItemsFolderTest, AFolderThatCannotBeMadeOrWrittenIsAFailure)
{
    const struct {
        const char *name;
        std::function<bool()> make;
        // Permission bits do not stop root, so a case that relies on them proves nothing when the
        // tests run as root.
        bool unlessRoot;
    } cases[] = {
        {"autostart is a file",
         [&] {
             return QDir().mkpath(m_home.filePath(QStringLiteral("config"))) && corvane::test::writeFile(folder(), "x");
         },
         false},
        {"autostart may not be written",
         [&] { return QDir().mkpath(folder()) && QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner); },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unlessRoot && ::geteuid() == 0)
            continue; // root writes anyway
        // The case before may have left the folder without write permission, and then its contents
        // could not be deleted. In the first round nothing is there yet and the call has no
        // effect.
        QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(m_home.filePath(QStringLiteral("config"))).removeRecursively();
        ASSERT_TRUE(c.make());
        const LoginItems::Result on = LoginItems::ChangeOurApplicationsLoginSetting(true, us, folder());
        EXPECT_FALSE(on.registered);
        EXPECT_TRUE(on.error.contains(folder())) << on.error.toStdString();
        // Gives the permission back at once, so that the temporary directory can be cleared when
        // the fixture goes.
        QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

TEST(LoginItems, TheFolderFollowsXdgConfigHome)
{
    // qgetenv gives an empty value both for an unset variable and for one set to nothing, so
    // wasSet is kept beside it to restore the right one of the two. The checks in between are
    // EXPECTs, which do not return early and so cannot skip the restoring.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/corvane-config");
    EXPECT_EQ(LoginItems::autostartFolder(), QStringLiteral("/tmp/corvane-config/autostart"));
    // An empty value and a relative path are both treated as if the variable were not set, which
    // leads to .config in the home folder.
    for (const char *ignored : {"", "relative/config"}) {
        qputenv("XDG_CONFIG_HOME", ignored);
        EXPECT_EQ(LoginItems::autostartFolder(), QDir::homePath() + QStringLiteral("/.config/autostart")) << ignored;
    }
    if (wasSet)
        qputenv("XDG_CONFIG_HOME", saved);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

} // namespace
