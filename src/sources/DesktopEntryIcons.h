#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

// Icon names of programs from the desktop entries (*.desktop) in the XDG data folders: the
// entry whose Exec or TryExec names a program gives its Icon. The index is built once, on
// the first question.
class DesktopEntryIcons final {
public:
    // Searches these folders' applications/ subfolders; earlier folders win.
    explicit DesktopEntryIcons(QStringList dataDirs);
    static DesktopEntryIcons &shared();
    static QStringList xdgDataDirs();

    // The entry's icon for the program at path; else the program's own file name, for an
    // icon theme to resolve (and a generic file icon after that).
    QVariant iconNameForProgram(const QString &path);
    // Only the desktop entries' answer; empty when no entry names the program.
    QString desktopEntryIcon(const QString &path);

    // The program an Exec line starts: its first word, unquoted, past an "env VAR=x" prefix.
    static QString programOfExec(const QString &exec);

private:
    void build();
    void addEntry(const QString &file);

    QStringList m_dataDirs;
    bool m_built = false;
    QHash<QString, QString> m_byPath; // absolute program path -> icon
    QHash<QString, QString> m_byName; // program file name -> icon
};
