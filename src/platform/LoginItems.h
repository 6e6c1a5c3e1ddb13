#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// The programs the desktop starts at login: the XDG autostart folder
// ($XDG_CONFIG_HOME/autostart), one desktop entry per program. Ours is corvane.desktop,
// marked X-Corvane-Autostart=true, with the running program's absolute path in Exec.
//
// The system-wide folders ($XDG_CONFIG_DIRS/autostart) are not looked at: Corvane never puts
// an entry there, and a package that does so owns it.
namespace LoginItems {

// One file of the autostart folder as the switch sees it.
struct Entry {
    QString fileName; // "corvane.desktop"
    // A regular file that reads as a desktop entry. Anything else (a broken file, a FIFO, a
    // link to nowhere) is skipped and kept.
    bool readable = false;
    // Written by Corvane: marked X-Corvane-Autostart=true, or an entry of the application
    // bundle of old, whose Exec holds "/Contents/MacOS/Quillmoor.app".
    bool ours = false;
    bool hidden = false; // Hidden=true: the entry counts as deleted and starts nothing
    QString program;     // what Exec starts: its first argument, unquoted
};

// What switching the login item does to the folder: files removed first, then ours written.
struct Change {
    QStringList remove;
    QString add; // the file name for our new entry; empty: none
    // An entry that starts this program but was not written by Corvane: it is left as it is,
    // so switching off cannot take it away.
    QString foreignEntry;
    bool isEmpty() const { return remove.isEmpty() && add.isEmpty(); }
};

// The entry as a file of that name with this text holds it.
Entry entryFromText(const QString &fileName, QByteArrayView text);

// Whether an entry that is not hidden starts the program at exactly this path.
bool isRegistered(const QList<Entry> &entries, const QString &applicationPath);

// The change that has the program at applicationPath started at login (enabled) or not:
// - switching on adds one entry unless one is there already; switching off removes ours;
// - Exec must name the program exactly as given: no other normalization;
// - our entries naming another program (an older install place) are stale: removed at every
//   switch, whichever way;
// - every other entry is left as it is; the new one takes "corvane.desktop", or when another
//   program's file holds that name, the first free "corvane-N.desktop".
Change loginSettingChange(const QList<Entry> &entries, bool enabled, const QString &applicationPath);

// The text of our entry for the program at that path.
QByteArray entryText(const QString &applicationPath);

// --- the folder --------------------------------------------------------------------------------

// $XDG_CONFIG_HOME/autostart; ~/.config/autostart when XDG_CONFIG_HOME is unset or relative.
QString autostartFolder();

// The folder's *.desktop files; none when it does not exist.
QList<Entry> readEntries(const QString &folder);

// Whether the folder has the program started at login.
bool isRegisteredAtLogin(const QString &applicationPath, const QString &folder = autostartFolder());

struct Result {
    bool registered = false; // what the folder says afterwards
    QString error;           // why the change was not made in full; empty when it was
};

// Adds the program to the folder's entries or removes it (loginSettingChange), writing
// atomically (mode 0644, in a folder made 0700 when missing), and reads the folder back.
Result ChangeOurApplicationsLoginSetting(bool enabled, const QString &applicationPath,
                                         const QString &folder = autostartFolder());

} // namespace LoginItems
