/*
 * Warning boxes of two kinds: confirm blocks in a nested event loop until the user answers, while
 * tell leaves a heap-allocated box on screen and goes on.
 */
#include "ConfirmDialog.h"

#include <QMessageBox>
#include <QPushButton>

namespace ConfirmDialog {

bool confirm(const QString &title, const QString &message, const QString &defaultButton, const QString &otherButton)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(title);
    box.setText(title);
    box.setInformativeText(message);
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton *cancel = box.addButton(defaultButton, QMessageBox::RejectRole);
    QPushButton *other = box.addButton(otherButton, QMessageBox::DestructiveRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // Compared with the other button, so whatever is not a click on it counts as a refusal.
    return box.clickedButton() == other;
}

void tell(const QString &title, const QString &message)
{
    auto *box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok);
    box->setInformativeText(message);
    // No pointer to the box is kept after the return, so closing it has to free it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

} // namespace ConfirmDialog
