#include "platform/system/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStyle>

namespace platform {

namespace {

QString CaptionOrTitle(const QString& caption) {
    return caption.isEmpty() ? QGuiApplication::applicationDisplayName() : caption;
}

// Programs have no extension here, so "exe" adds nothing; another default is tried only
// for a typed name that has none and does not exist, so existing files are never hidden.
class DefaultExtensionDialog : public QFileDialog {
public:
    DefaultExtensionDialog(QWidget* owner, const QString& caption, const QString& extension)
        : QFileDialog(owner, caption),
          m_extension(extension.startsWith(u'.') ? extension.mid(1) : extension) {}

    void accept() override {
        const QStringList typed = selectedFiles();
        if (typed.size() == 1 && !m_extension.isEmpty() &&
            m_extension.compare(u"exe", Qt::CaseInsensitive) != 0) {
            const QFileInfo file(typed.constFirst());
            const QFileInfo extended(file.filePath() + u'.' + m_extension);
            if (!file.exists() && file.suffix().isEmpty() && extended.exists())
                selectFile(extended.filePath());
        }
        QFileDialog::accept();
    }

private:
    QString m_extension;
};

// The window manager draws the caption in a bold face beside its icon and three buttons,
// each about a title bar wide, with padding around them worth one more.
constexpr int kTitleBarCells = 5;

int CaptionWidth(const QWidget& box, const QString& caption) {
    QFont bold = box.font();
    bold.setBold(true);
    const int buttons =
        kTitleBarCells * box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
    return QFontMetrics(bold).horizontalAdvance(caption) + buttons;
}

// A message box that grows only to fit its text would cut its own caption.
void FitCaption(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr)
        return;
    grid->addItem(new QSpacerItem(CaptionWidth(box, box.windowTitle()), 0, QSizePolicy::Minimum,
                                  QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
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
        FitCaption(box);
        return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
    }
    box.setIcon(QMessageBox::Warning);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    FitCaption(box);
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
    DefaultExtensionDialog dialog(owner, CaptionOrTitle({}), request.defaultExtension);
    dialog.setAcceptMode(static_cast<QFileDialog::AcceptMode>(acceptMode));
    dialog.setFileMode(acceptMode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                             : QFileDialog::AnyFile);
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
