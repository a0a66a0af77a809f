#pragma once

#include "platform/system/ISystem.h"

namespace platform {

// Message boxes and file dialogs of the desktop. An empty caption shows the
// application's name.
class QtDialogs : public IDialogs {
public:
    int messageBox(QWidget* owner, const QString& text, const QString& caption,
                   int buttons) override;
    QString openFile(QWidget* owner, const OpenFileRequest& request) override;
    QString saveFile(QWidget* owner, const OpenFileRequest& request) override;

private:
    static QString FileDialog(QWidget* owner, const OpenFileRequest& request, int acceptMode);
};

} // namespace platform
