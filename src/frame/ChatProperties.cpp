#include "frame/ChatProperties.h"

#include "chat/CP_Chat.h"
#include "frame/CMainProp.h"
#include "frame/FrameTexts.h"

void OpenChatProperties(CDialvaneDoc* doc, QWidget* parent) {
    CMainProp sheet(FrameText("Chat properties"), parent);
    sheet.AddPage(new CP_Chat(doc, &sheet));
    sheet.exec();
}
