#pragma once

// Commands of the chat panes' context menus. Copy, cut, paste and undo use the shared
// edit commands of common/Commands.h.
enum ChatCommandId : int {
    // "WORKEDIT"
    ID_WORK_CLEAR = 33100,
    ID_WORK_SHOW_TRACE = 33101,
    ID_WORK_SHOW_CHAT = 33102,
    ID_WORK_ENABLE_TRACE = 33103,
    ID_WORK_LOCK_SCROLL = 33104,
    ID_WORK_SAVE_AS = 33105,
    ID_WORK_CHANGE_FONT = 33106,
    ID_WORK_FILTER_NOISY = 33107,
    // "CHATENTRY"
    ID_ENTRY_CLEAR = 33110,
    ID_ENTRY_SAVE = 33111,
    ID_ENTRY_SAVE_AS = 33112,
    ID_ENTRY_CHANGE_FONT = 33113,
    // "CHATLIST"
    ID_CHAT_ENABLE = 33120,
    ID_CHAT_PROPERTIES = 33121,
    ID_CHAT_REFRESH = 33122,
    ID_CHAT_IGNORE = 33123,
    ID_CHAT_HAIL = 33124,
    ID_CHAT_INFO = 33125,
};
