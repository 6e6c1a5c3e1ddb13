#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

// The per-user settings store: $XDG_CONFIG_HOME/Corvane/Corvane.conf, an INI file a person
// can edit (booleans true/false, lists as comma-separated values), plus a registration
// domain of defaults that answers for keys the file does not hold.
//
// The file is read once, when the store is made, and written only by synchronize(), which
// hands the changes made since to QSettings (an atomic replace, through a link onto its
// target). Nothing is read or written unless the name holds a regular file, a symbolic link
// to one, or nothing yet.
class UserDefaults final {
public:
    enum class Access {
        ReadWrite,
        // For the modes that only print: changes hold for this run and never reach the file.
        ReadOnly,
    };

    explicit UserDefaults(Access access = Access::ReadWrite);
    // A store backed by the given file instead of the per-user one.
    explicit UserDefaults(const QString &fileName, Access access = Access::ReadWrite);
    Q_DISABLE_COPY(UserDefaults)

    // $XDG_CONFIG_HOME/Corvane/Corvane.conf (~/.config when XDG_CONFIG_HOME is unset).
    static QString userFileName();

    void registerDefaults(const QVariantMap &defaults);

    // False when there is a file that could not be read or parsed, or that is no regular
    // file; the store then answers with defaults and this run's changes.
    bool isReadable() const { return m_state == State::Clean; }
    bool isReadOnly() const { return m_access == Access::ReadOnly; }
    QString fileName() const { return m_fileName; }

    bool contains(const QString &key) const;
    // The stored value, else the registered one, else invalid.
    QVariant objectForKey(const QString &key) const;
    // Conversions fall back to the registered default (else 0/false) when the stored text
    // does not hold a value of the type; each such fallback is reported once on stderr.
    qint64 integerForKey(const QString &key) const;
    bool boolForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    // A list stored as comma-separated values; an empty list when absent.
    QStringList stringListForKey(const QString &key) const;
    // The same, cut to its first limit entries, with a warning on stderr when it was longer.
    QStringList stringListForKey(const QString &key, qsizetype limit) const;

    // The keys of a group ("Alerts" for Alerts/hot, ...) held in the file or set in this run,
    // without the group's name, in the file's order of keys (sorted).
    QStringList keysInGroup(const QString &group) const;

    void setObject(const QString &key, const QVariant &value);
    void setBool(const QString &key, bool value);
    void setInteger(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setList(const QString &key, const QVariantList &values);
    void removeObject(const QString &key);

    // Writes the changes out; true when they are in the file or there was nothing to write.
    // A read-only store writes nothing and reports success. A file that could not be read at
    // start is left untouched unless setSaveReplacesUnreadable(true) was called (the
    // application does so when it quits); replacing it first keeps it as Corvane.conf.broken.
    // A failure is said on stderr and leaves the file as it was; saveError() then says why.
    bool synchronize();
    void setSaveReplacesUnreadable(bool replace) { m_saveReplacesUnreadable = replace; }
    // Why the last synchronize() did not save, or empty.
    QString saveError() const { return m_saveError; }

private:
    enum class State {
        Clean,      // read without error, or there was no file
        Unreadable, // a regular file that did not read back cleanly
        Unusable,   // no regular file: never read, never written
    };

    void open();
    bool replaceUnreadable();
    // Writes the settings in force as a whole new file over the old one.
    bool writeWhole();
    bool fail(const QString &reason);
    std::optional<QVariant> stored(const QString &key) const;
    void write(const QString &key, const QVariant &value);
    void warnBadValue(const QString &key, const QVariant &value) const;

    QString m_fileName;
    Access m_access;
    State m_state = State::Clean;
    QVariantMap m_registered;
    // What the file held when last read or written, with this run's changes over it.
    QVariantMap m_values;
    // The keys changed or removed since the last save.
    QSet<QString> m_changed;
    bool m_saveReplacesUnreadable = false;
    QString m_saveError;
};
