#pragma once

#include <QLocale>
#include <QString>

// User-visible texts are looked up by their English key. The Qt translation context is the
// table: "Localizable" for the general texts, "Temperature" for sensor names. A key without
// a translation is shown as it stands.
namespace LocalizedString {

inline constexpr char defaultTable[] = "Localizable";
inline constexpr char temperatureTable[] = "Temperature";

QString localized(const QString &key, const QString &table = QStringLiteral("Localizable"));

// Installs the embedded tables in the running QCoreApplication: English first, since it
// turns the keys that are formats ("free", "Disk Menu Label0" ...) into formats, then the
// locale's language on top when there is a table for it. Calling it again replaces the
// tables installed before. False when there is no application object or no English table.
bool installTranslations(const QLocale &locale = QLocale());

// The language the last installTranslations() put on top of English ("de"), or "en".
QString installedLanguage();

} // namespace LocalizedString
