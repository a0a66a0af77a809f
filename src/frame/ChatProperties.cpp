/*
 * Runs a stack-built sheet modally, so the call returns only after it closes.
 */
#include "frame/ChatProperties.h"

#include "chat/CP_Chat.h"
#include "frame/CMainProp.h"

void OpenChatProperties(CDialvaneDoc* doc, QWidget* parent) {
    CMainProp sheet(QStringLiteral("Chat properties"), parent);
    sheet.AddPage(new CP_Chat(doc, &sheet));
    sheet.exec();
}
