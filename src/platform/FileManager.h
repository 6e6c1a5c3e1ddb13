#pragma once

#include <QString>

// Revealing files in the desktop's file manager.
namespace FileManager {

// org.freedesktop.FileManager1.ShowItems on the session bus with the file's URL. The call is
// sent without waiting for the answer (a file manager started by bus activation may take a
// while); false when no such service is running or activatable.
bool showItem(const QString &path);
// The URL ShowItems gets for a path: file:// with every reserved character escaped.
QString itemUrl(const QString &path);
// Opens a folder with the desktop's default handler.
bool openFolder(const QString &path);

} // namespace FileManager
