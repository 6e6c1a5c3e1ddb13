#pragma once

#include <QString>

// An application-modal question with two buttons.
namespace ConfirmDialog {

// True when the user chose otherButton; the default button, Escape and closing the dialog
// all answer false.
bool confirm(const QString &title, const QString &message, const QString &defaultButton, const QString &otherButton);

} // namespace ConfirmDialog
