#pragma once

#include "platform/system/ISystem.h"

#include <QList>
#include <QQueue>

struct ShownMessage {
    QString text;
    QString caption;
    int buttons = platform::MB_OK;
};

// Message boxes and file dialogs answered in advance. Without a queued answer a message
// box answers IDOK (one OK button) or IDNO (Yes and No), and a file dialog is cancelled.
class FakeDialogs : public platform::IDialogs {
public:
    int messageBox(QWidget* owner, const QString& text, const QString& caption,
                   int buttons) override;
    QString openFile(QWidget* owner, const platform::OpenFileRequest& request) override;
    // Answered from the same queue as openFile.
    QString saveFile(QWidget* owner, const platform::OpenFileRequest& request) override;

    void queueAnswer(int answer) { m_answers.enqueue(answer); }
    // An empty path answers as a cancelled dialog.
    void queueFile(const QString& path) { m_files.enqueue(path); }
    int pendingAnswers() const { return int(m_answers.size()); }

    const QList<ShownMessage>& messages() const { return m_messages; }
    // The texts of every message shown, in order.
    QStringList texts() const;
    const QList<platform::OpenFileRequest>& fileRequests() const { return m_fileRequests; }
    void clear();

private:
    QQueue<int> m_answers;
    QQueue<QString> m_files;
    QList<ShownMessage> m_messages;
    QList<platform::OpenFileRequest> m_fileRequests;
};
