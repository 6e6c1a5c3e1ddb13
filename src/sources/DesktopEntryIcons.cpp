/*
 * Finds a program's icon name by indexing desktop entries under two keys, the absolute program
 * path and the bare file name. The first lookup runs build(), which passes the *.desktop files of
 * each data folder to addEntry(); later lookups only read the two hashes. A path match beats a
 * name match.
 */
#include "DesktopEntryIcons.h"

#include "DesktopEntry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

DesktopEntryIcons::DesktopEntryIcons(QStringList dataDirs)
    : m_dataDirs(std::move(dataDirs))
{
}

DesktopEntryIcons &DesktopEntryIcons::shared()
{
    static DesktopEntryIcons icons(xdgDataDirs());
    return icons;
}

QStringList DesktopEntryIcons::xdgDataDirs()
{
    QStringList dirs;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    // An empty variable counts as unset, here and for XDG_DATA_DIRS. The user's folder goes first,
    // which gives its entries precedence.
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    dirs << home;
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : system.split(u':', Qt::SkipEmptyParts))
        dirs << dir;
    return dirs;
}

QString DesktopEntryIcons::programOfExec(const QString &exec)
{
    // A line that yields no words ends in an empty string, which addEntry() skips. For "env A=1
    // B=2 /usr/bin/foo -x" the index moves from 1 to 3 and gives /usr/bin/foo.
    const QStringList words = DesktopEntry::execArguments(exec).value_or(QStringList());
    qsizetype first = 0;
    if (!words.isEmpty() && QFileInfo(words[0]).fileName() == u"env") {
        first = 1;
        while (first < words.size() && words[first].contains(u'='))
            ++first;
    }
    return first < words.size() ? words[first] : QString();
}

void DesktopEntryIcons::addEntry(const QString &file)
{
    // Only a regular file of sensible size: a FIFO (or a link to one, or to a device) in an
    // applications folder would block the open or never end.
    constexpr qint64 MaxEntrySize = 1 << 20;
    const QFileInfo info(file);
    if (!info.isFile() || info.size() > MaxEntrySize)
        return;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return;
    // Entries with a flaw elsewhere still name their program and icon.
    const DesktopEntry::Parsed entry = DesktopEntry::parse(in.read(MaxEntrySize));
    const auto value = [&entry](const char *key) { return entry.values.value(QLatin1String(key)).trimmed(); };
    const QString icon = value("Icon");
    if (icon.isEmpty() || value("Hidden") == u"true")
        return;
    for (const QString &program : {programOfExec(value("Exec")), value("TryExec")}) {
        if (program.isEmpty())
            continue;
        // Replaces an icon stored from a later data folder, since build() reaches the earlier
        // folders last.
        if (QDir::isAbsolutePath(program))
            m_byPath.insert(program, icon);
        const QString name = QFileInfo(program).fileName();
        if (!m_byName.contains(name))
            m_byName.insert(name, icon);
    }
}

void DesktopEntryIcons::build()
{
    // Set even if no entry is found, so the folders are scanned once and entries installed
    // afterwards stay unseen.
    m_built = true;
    // Later folders must not override earlier ones, so walk them from last to first and
    // let each earlier entry replace what came before.
    for (auto dir = m_dataDirs.crbegin(); dir != m_dataDirs.crend(); ++dir) {
        // Sets the later folders' names aside, so that the contains() check in addEntry() sees
        // only names from this folder.
        QHash<QString, QString> byName;
        byName.swap(m_byName);
        QDirIterator it(*dir + QStringLiteral("/applications"), {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            addEntry(it.next());
        // Fills gaps only: a name found in both the user's folder and /usr/share keeps the user's
        // icon.
        for (auto name = byName.constBegin(); name != byName.constEnd(); ++name) {
            if (!m_byName.contains(name.key()))
                m_byName.insert(name.key(), name.value());
        }
    }
}

QString DesktopEntryIcons::desktopEntryIcon(const QString &path)
{
    if (!m_built)
        build();
    const auto byPath = m_byPath.constFind(path);
    if (byPath != m_byPath.constEnd())
        return *byPath;
    // With an entry saying Exec=foo, /opt/bin/foo still finds its icon here.
    return m_byName.value(QFileInfo(path).fileName());
}

QVariant DesktopEntryIcons::iconNameForProgram(const QString &path)
{
    const QString icon = desktopEntryIcon(path);
    if (!icon.isEmpty())
        return icon;
    const QString name = QFileInfo(path).fileName();
    // A path without a file name, such as one ending in a slash, gives an invalid QVariant.
    return name.isEmpty() ? QVariant() : QVariant(name);
}
