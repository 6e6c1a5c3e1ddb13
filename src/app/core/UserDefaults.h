#pragma once

#include <QSettings>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

// The per-user settings store: $XDG_CONFIG_HOME/Corvane/Corvane.conf, an INI file a person
// can edit (booleans true/false, lists as comma-separated values), plus a registration
// domain of defaults that answers for keys the file does not hold.
class UserDefaults final {
public:
    UserDefaults();
    // A store backed by the given file instead of the per-user one.
    explicit UserDefaults(const QString &fileName);
    Q_DISABLE_COPY(UserDefaults)

    void registerDefaults(const QVariantMap &defaults);

    // False when the file exists but could not be read or parsed; the store then answers
    // with defaults only and does not write the file back.
    bool isReadable() const { return m_readable; }
    QString fileName() const { return m_settings->fileName(); }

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

    void setObject(const QString &key, const QVariant &value);
    void setBool(const QString &key, bool value);
    void setInteger(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setList(const QString &key, const QVariantList &values);
    void removeObject(const QString &key);
    // Writes the file out. An unreadable file is left untouched unless
    // setSaveReplacesUnreadable(true) was called (the application does so when it quits).
    void synchronize();
    void setSaveReplacesUnreadable(bool replace) { m_saveReplacesUnreadable = replace; }

private:
    void checkStatus();
    std::optional<QVariant> stored(const QString &key) const;
    void write(const QString &key, const QVariant &value);
    void warnBadValue(const QString &key, const QVariant &value) const;

    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
    bool m_readable = true;
    bool m_saveReplacesUnreadable = false;
    QVariantMap m_pending;
};
