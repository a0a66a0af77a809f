/*
 * Runs the chat test objects one after another and returns the sum of their failures, so 0 means
 * that all passed.
 */
#include <QApplication>
#include <QTest>
#include <ctime>

#include "tst_chat.h"

int main(int argc, char** argv) {
    // Time stamps are expected in UTC.
    qputenv("TZ", "UTC0");
    // Makes the C library take up the TZ value just set.
    tzset();
    QApplication app(argc, argv);
    DocumentTest document;
    RoomViewTest room;
    EntryViewTest entry;
    ListViewTest list;
    ChatEngineTest engine;
    MemberListTest members;
    int failed = 0;
    for (QObject* test :
         std::initializer_list<QObject*>{&document, &room, &entry, &list, &engine, &members}) {
        failed += QTest::qExec(test, argc, argv);
    }
    return failed;
}
