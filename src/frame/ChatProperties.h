#pragma once

class CDialvaneDoc;
class QWidget;

// The member list's "&Properties...": the properties sheet with the Chat page alone.
void OpenChatProperties(CDialvaneDoc* doc, QWidget* parent);
