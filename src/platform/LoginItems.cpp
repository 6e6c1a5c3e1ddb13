/*
 * Turns the start-at-login switch into changes of an autostart folder and reports what the folder
 * says afterwards. Reading gives one Entry per file; loginSettingChange decides from those entries
 * alone, without touching the disk, which names go and which one is added;
 * ChangeOurApplicationsLoginSetting then carries that out. Errors are gathered instead of ending
 * the run, and the outcome comes from a second reading of the folder, so it can differ from what
 * was asked for.
 */
#include "LoginItems.h"

#include "DesktopEntry.h"
#include "RootedFs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace LoginItems {

namespace {

const QString ourFileName = QStringLiteral("corvane.desktop");
// The bundle path the entries of the first versions named.
const QString oldBundleMark = QStringLiteral("/Contents/MacOS/Quillmoor.app");
// An autostart entry is a few lines; anything larger is not one.
constexpr std::size_t MaxEntrySize = 64 * 1024;

// With "corvane.desktop" and "corvane-2.desktop" taken, the answer is "corvane-3.desktop". The
// loop ends because the list of taken names is finite.
QString freeFileName(const QStringList &taken)
{
    if (!taken.contains(ourFileName))
        return ourFileName;
    for (int n = 2;; ++n) {
        const QString name = QStringLiteral("corvane-%1.desktop").arg(n);
        if (!taken.contains(name))
            return name;
    }
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Makes the folder and any missing folder above it, each 0700 as the base directory rules
// ask for. A name in the way that is no folder is an error, never replaced.
bool makeFolder(const QString &folder, QString &why)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    // exists() follows links and is false for a dangling one, so isSymLink() is needed to see a
    // name that is in the way.
    if (info.exists() || info.isSymLink()) {
        why = QStringLiteral("%1 is not a folder").arg(folder);
        return false;
    }
    const QString parent = info.absolutePath();
    // Missing parents are made first, by recursion. At the root the parent equals the folder
    // itself, which stops it.
    if (parent != info.absoluteFilePath() && !makeFolder(parent, why))
        return false;
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0) {
        // Another process may have made the folder since the check above; that counts as success,
        // and its mode is left alone.
        if (errno == EEXIST && QFileInfo(folder).isDir())
            return true;
        why = QStringLiteral("cannot make the folder %1: %2").arg(folder, systemError());
        return false;
    }
    // Exactly 0700, whatever the umask.
    ::chmod(name.constData(), 0700);
    return true;
}

bool writeEntry(const QString &path, const QByteArray &text, QString &why)
{
    // The name was free or has just been freed: something there now is not ours to replace,
    // and a link would have the write land elsewhere.
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) {
        why = QStringLiteral("%1 appeared meanwhile; it was left as it is").arg(path);
        return false;
    }
    // The text goes to a temporary file that commit() renames to path, so a reader finds the whole
    // entry or none.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        why = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    // The mode is set on the temporary file, so the entry has it from the moment it gets its name.
    // The steps stop at the first failure: commit() is reached only after a full write.
    if (::fchmod(file.handle(), 0644) != 0 || file.write(text) != text.size() || !file.commit()) {
        why = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace

Entry entryFromText(const QString &fileName, QByteArrayView text)
{
    Entry entry;
    entry.fileName = fileName;
    const DesktopEntry::Parsed parsed = DesktopEntry::parse(text);
    // A text that does not parse keeps only its file name: never removed, but the name still
    // counts as taken.
    if (!parsed.wellFormed)
        return entry;
    const auto value = [&parsed](const char *key) { return parsed.values.value(QLatin1String(key)).trimmed(); };
    const QString exec = value("Exec");
    // An Exec that cannot be split leaves the program empty while the entry stays readable. If it
    // is ours, it then differs from any absolute path and is removed as stale.
    const QStringList arguments = DesktopEntry::execArguments(exec).value_or(QStringList());
    entry.readable = true;
    entry.program = arguments.value(0);
    entry.hidden = value("Hidden") == u"true";
    entry.ours = value("X-Corvane-Autostart") == u"true" || exec.contains(oldBundleMark);
    return entry;
}

bool isRegistered(const QList<Entry> &entries, const QString &applicationPath)
{
    // An entry without a usable Exec has an empty program, which an empty path would match.
    if (applicationPath.isEmpty())
        return false;
    for (const Entry &entry : entries) {
        if (entry.readable && !entry.hidden && entry.program == applicationPath)
            return true;
    }
    return false;
}

// Three passes: which of our entries go, which name a new one gets and, when switching off, what
// still starts the program. Example: enabling /opt/b when "corvane.desktop" is ours and names
// /opt/a removes that file as stale and adds "corvane.desktop" again, since a name about to be
// removed is free.
Change loginSettingChange(const QList<Entry> &entries, bool enabled, const QString &applicationPath)
{
    Change change;
    // Without an absolute path, entries of ours would all look stale and be removed; nothing is
    // changed instead.
    if (!QDir::isAbsolutePath(applicationPath))
        return change;
    const bool registered = isRegistered(entries, applicationPath);
    // A visible entry counts as registered whoever wrote it. Switching on then adds nothing, and a
    // hidden entry of ours for the same path stays.
    const bool adding = enabled && !registered;
    for (const Entry &entry : entries) {
        if (!entry.readable || !entry.ours)
            continue;
        if (entry.program != applicationPath)
            change.remove << entry.fileName; // stale: another install place's
        else if (!enabled || (adding && entry.hidden))
            change.remove << entry.fileName; // ours: off, or a hidden one the new entry replaces
    }
    if (adding) {
        QStringList taken;
        for (const Entry &entry : entries) {
            // Unreadable and foreign files are in this list too, so the new entry never gets a
            // name that one of them holds.
            if (!change.remove.contains(entry.fileName))
                taken << entry.fileName;
        }
        change.add = freeFileName(taken);
    }
    if (!enabled) {
        for (const Entry &entry : entries) {
            if (entry.readable && !entry.hidden && entry.program == applicationPath
                && !change.remove.contains(entry.fileName)) {
                change.foreignEntry = entry.fileName;
                break;
            }
        }
    }
    return change;
}

QByteArray entryText(const QString &applicationPath)
{
    // Two layers, and the order matters: a reader first undoes the escaping of the value, then the
    // quoting of the argument.
    const QString exec = DesktopEntry::escapeValue(DesktopEntry::quoteExecArgument(applicationPath));
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Corvane\n"
                          "Comment=Live system monitor in the status area\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "X-Corvane-Autostart=true\n")
        .arg(exec)
        .toUtf8();
}

QString autostartFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is to be ignored.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

QList<Entry> readEntries(const QString &folder)
{
    QList<Entry> entries;
    // System takes in dangling links, FIFOs and devices: skipped, but their names are taken.
    const QFileInfoList files = QDir(folder).entryInfoList(
        {QStringLiteral("*.desktop")}, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &file : files) {
        std::string text;
        // Opened only as a regular file (a link is followed to one), without waiting.
        if (corvane::readSmallFile(QFile::encodeName(file.filePath()).toStdString(), text, MaxEntrySize)) {
            entries << entryFromText(file.fileName(), QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
        } else {
            Entry skipped;
            skipped.fileName = file.fileName();
            entries << skipped;
        }
    }
    return entries;
}

bool isRegisteredAtLogin(const QString &applicationPath, const QString &folder)
{
    return isRegistered(readEntries(folder), applicationPath);
}

Result ChangeOurApplicationsLoginSetting(bool enabled, const QString &applicationPath, const QString &folder)
{
    Result result;
    QStringList errors;
    if (!QDir::isAbsolutePath(applicationPath)) {
        errors << QStringLiteral("the program's own path is not known");
    } else {
        const Change change = loginSettingChange(readEntries(folder), enabled, applicationPath);
        for (const QString &name : change.remove) {
            QFile file(folder + u'/' + name);
            // A link goes, never what it points to.
            if (!file.remove())
                errors << QStringLiteral("cannot remove %1: %2").arg(file.fileName(), file.errorString());
        }
        QString why;
        // The folder is made only when there is an entry to add, so switching off never creates
        // it. The step that fails first sets why, and the second is then not tried.
        if (!change.add.isEmpty()
            && !(makeFolder(folder, why) && writeEntry(folder + u'/' + change.add, entryText(applicationPath), why)))
            errors << why;
        if (!change.foreignEntry.isEmpty())
            errors << QStringLiteral("%1/%2 starts Corvane too but was not made by it; it was left as it is")
                          .arg(folder, change.foreignEntry);
    }
    result.registered = isRegisteredAtLogin(applicationPath, folder);
    result.error = errors.join(QStringLiteral("; "));
    return result;
}

} // namespace LoginItems
