#include "platform/system/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace platform {

namespace {

QString CaptionOrTitle(const QString& caption) {
    return caption.isEmpty() ? QGuiApplication::applicationDisplayName() : caption;
}

} // namespace

int QtDialogs::messageBox(QWidget* owner, const QString& text, const QString& caption,
                          int buttons) {
    QMessageBox box(owner);
    // As the platform's owned message box: only the owner is disabled, so other top-level
    // windows (the service's reconnect dialog among them) stay usable meanwhile.
    if (owner != nullptr)
        box.setWindowModality(Qt::WindowModal);
    box.setWindowTitle(CaptionOrTitle(caption));
    // Texts carry names typed by the user; never let them turn into markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    if ((buttons & MB_TYPEMASK) == MB_YESNO) {
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton((buttons & MB_DEFBUTTON2) != 0 ? QMessageBox::No : QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
    }
    box.setIcon(QMessageBox::Warning);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    return IDOK;
}

QString QtDialogs::openFile(QWidget* owner, const OpenFileRequest& request) {
    return FileDialog(owner, request, QFileDialog::AcceptOpen);
}

QString QtDialogs::saveFile(QWidget* owner, const OpenFileRequest& request) {
    return FileDialog(owner, request, QFileDialog::AcceptSave);
}

QString QtDialogs::FileDialog(QWidget* owner, const OpenFileRequest& request, int acceptMode) {
    QFileDialog dialog(owner, CaptionOrTitle({}));
    dialog.setAcceptMode(static_cast<QFileDialog::AcceptMode>(acceptMode));
    dialog.setFileMode(acceptMode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                             : QFileDialog::AnyFile);
    QStringList filters;
    const QString extension = request.defaultExtension.startsWith(u'.')
                                  ? request.defaultExtension.mid(1)
                                  : request.defaultExtension;
    if (!extension.isEmpty()) {
        dialog.setDefaultSuffix(extension);
        filters << QFileDialog::tr("%1 files (*.%1)").arg(extension);
    }
    filters << QFileDialog::tr("All files (*)");
    dialog.setNameFilters(filters);
    if (!request.initialFile.isEmpty()) {
        const QFileInfo initial(request.initialFile);
        dialog.setDirectory(initial.absolutePath());
        dialog.selectFile(initial.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace platform
