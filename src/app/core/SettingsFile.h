#pragma once

#include <QString>

// File-system checks around the settings file that the settings store itself does not make:
// what kind of file is there (a FIFO would block its reader, a link to a device would be
// replaced by its writer), keeping an unreadable file aside before it is written over, and
// naming the cause when a save fails.
namespace SettingsFile {

struct Kind {
    // Absent: nothing there yet (saving creates a regular file). Regular: a regular file, or a
    // symbolic link to one. Other: anything else; never read, never written.
    enum Type { Absent, Regular, Other };
    Type type = Absent;
    QString description; // with Other: what is there, e.g. "a FIFO"
};

// Looks at the file without opening it: a symbolic link is followed, only to see what it
// points to.
Kind inspect(const QString &path);

// Why the settings file must not be handed to QSettings, or empty when it may be: a file far
// larger than any settings file (16 MiB), or one holding a value QSettings would decode as
// serialised data (a text or list item that unescaped reads "@Variant(...)" or
// "@DateTime(...)"), which Corvane never writes and whose claimed lengths QSettings allocates
// before it checks them. Such text anywhere else (inside a longer text, a comment, a key) is
// plain text. An absent file is fine.
QString parseHazard(const QString &path);

// The name an unreadable settings file is kept under.
QString brokenName(const QString &path);

struct KeepAside {
    enum Result {
        Kept,          // copied to brokenName(path)
        AlreadyKept,   // brokenName(path) already holds the same text
        OlderCopyHeld, // brokenName(path) holds another, older text: it stays, nothing was copied
        Failed,        // no copy could be made
    };
    Result result = Failed;
    QString error; // with Failed: why
};

// Copies path to brokenName(path) unless that exists: written to a new file in the same folder
// and moved into place only where no file of that name is, so an earlier copy is never
// replaced.
KeepAside keepAside(const QString &path);

// The lock file QSettings makes beside the file while it writes.
QString lockName(const QString &path);

// After the settings store failed to write path, finds out why, by making what a save makes (the
// folder, a file in it, its contents reaching the disk): the system's error text, else a
// general one.
QString writeFailureReason(const QString &path);

} // namespace SettingsFile
