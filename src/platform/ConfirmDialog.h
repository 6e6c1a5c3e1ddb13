#pragma once

#include <QString>

// An application-modal question with two buttons, and a notice with one.
namespace ConfirmDialog {

// True when the user chose otherButton; the default button, Escape and closing the dialog
// all answer false.
bool confirm(const QString &title, const QString &message, const QString &defaultButton, const QString &otherButton);

// Shows a warning with an OK button and returns at once; the box deletes itself when closed.
void tell(const QString &title, const QString &message);

} // namespace ConfirmDialog
