#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

// Named resources: the sensor and fan lists ("Temperature", "Fan"), images. Each is embedded
// in the program under ":/corvane/"; an installed tree also has them as files in
// share/corvane/ under the program's prefix, and those are taken first. A missing resource
// is not an error: callers get nothing.
namespace Resources {

// The resource path for name and type ("Temperature", "plist"), or empty when there is none.
// The type "plist" names our JSON lists; an empty type takes name as the full file name
// ("menubarIcon.png"); a name that already ends in ".type" is not extended again.
QString pathForResource(const QString &name, const QString &type);
// The same, for a program in programFolder (empty: embedded resources only).
QString pathForResource(const QString &name, const QString &type, const QString &programFolder);

// share/corvane under the prefix of a program in programFolder (bin/../share/corvane), or
// empty when there is no such folder.
QString dataFolder(const QString &programFolder);
// dataFolder() of this program; empty before the application object exists.
QString installedDataFolder();

// The parsed JSON list or dictionary named name (type "plist"); an invalid QVariant when
// the resource is missing or does not parse. An installed file that does not parse gives
// way to the embedded copy.
QVariant propertyList(const QString &name);
QVariant propertyList(const QString &name, const QString &programFolder);
// The same parse of JSON bytes: a QVariantList or QVariantMap, invalid when it does not parse.
QVariant propertyListFromData(const QByteArray &data);

// The program's icon as the menu entry shows it: the PNG sizes installed in
// share/icons/hicolor/SIZE/apps/corvane.png under the prefix of a program in programFolder,
// smallest first; empty when none is installed (a build tree).
QStringList applicationIconFiles(const QString &programFolder);

// The manual is a folder of HTML pages installed beside the program, in
// share/doc/corvane/manual under the program's prefix (bin/../share/…; the build tree is laid
// out the same way). Its start page for the language ("de_AT" tries de_AT, then de), else the
// English one; empty when neither is there.
QString manualPath(const QString &language, const QString &programFolder);

} // namespace Resources
