/*
 * Lets the user edit the chat settings on a property page and applies them to the running chat.
 * The constructor builds and wires the controls, OnInitDialog() fills them and remembers the
 * handle, file and switch as opened, and OnOK() compares against those to decide whether chat must
 * be restarted, started or stopped. The other fields are written on each confirmation without a
 * comparison. Until then edits live only in the controls, which is also where the browse and edit
 * buttons take their file names from.
 */
#include "chat/CP_Chat.h"

#include "chat/CChatEdit.h"
#include "common/Settings.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "doc/CDialvaneDoc.h"
#include "platform/services/PlatformServices.h"
#include "platform/shell/IShell.h"
#include "platform/system/ISystem.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace {

const QString kChatFileDefault = QStringLiteral("CHATLIST.TXT");
const QString kHandleDefault = QStringLiteral("??");

QLineEdit* LimitedEdit(int limit, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setMaxLength(limit);
    return edit;
}

QPushButton* BrowseButton(QWidget* parent) {
    auto* button = new QPushButton(QStringLiteral(". . ."), parent);
    // Push buttons in a dialog are auto-default, so without this Enter in a text field could press
    // the browse button.
    button->setAutoDefault(false);
    // The two extra M's leave a margin on each side of the dots that scales with the font.
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("M. . .M")));
    return button;
}

QLabel* BuddyLabel(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

// A file name's edit with its browse button beside it.
QHBoxLayout* FileRow(QLineEdit* edit, QPushButton* browse) {
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(browse);
    return row;
}

bool Flag(int value, int defaultValue) {
    // The first argument is the string id that names the setting, not its value. Any stored number
    // other than 0 counts as on.
    return GetSettingInt(IDS_SECTION_GENERAL, value, defaultValue) != 0;
}

void StoreFlag(int value, const QCheckBox* box) {
    WriteSettingInt(IDS_SECTION_GENERAL, value, box->isChecked() ? 1 : 0);
}

void StoreSetting(int value, const QString& text) {
    WriteSettingString(IDS_SECTION_GENERAL, value, text);
}

QString Setting(int value, const QString& defaultText) {
    return GetSettingString(IDS_SECTION_GENERAL, value, defaultText);
}

} // namespace

// The controls must exist before ConnectControls() runs, since it dereferences the pointers
// BuildControls() stores.
CP_Chat::CP_Chat(CDialvaneDoc* doc, QWidget* parent)
    : CPropertyPage(QStringLiteral("Chat"), parent), m_doc(doc) {
    BuildControls();
    ConnectControls();
}

// Created in tab order.
void CP_Chat::BuildControls() {
    // The struct only points at the controls; their Qt parents own and delete them. Qt's default
    // tab order follows creation, so moving a creation line also moves that control in the tab
    // order.
    CChatPageControls& c = m_controls;
    c.enable = new QCheckBox(QStringLiteral(" &Enable Dialvane TCP/IP chat"), this);
    c.chatSpace = new QCheckBox(QStringLiteral("Put a space between chat lines"), this);

    auto* identity = new QGroupBox(this);
    c.handle = LimitedEdit(kHandleLimit, identity);
    c.eMail = LimitedEdit(kEMailLimit, identity);
    c.location = LimitedEdit(kLocationLimit, identity);
    c.comment = new CChatEdit(identity);
    // The limit counts each line break as two characters, so a comment of several lines holds
    // slightly fewer visible ones.
    c.comment->SetLimitText(kCommentLimit);
    // Tab moves on to the next control here instead of typing a tab character into the comment.
    c.comment->setTabChangesFocus(true);
    auto* identityLayout = new QGridLayout(identity);
    identityLayout->addWidget(BuddyLabel(QStringLiteral("Chat &Handle"), c.handle, identity), 0, 0);
    identityLayout->addWidget(c.handle, 0, 1);
    identityLayout->addWidget(BuddyLabel(QStringLiteral("&E-mail address:"), c.eMail, identity), 1,
                              0);
    identityLayout->addWidget(c.eMail, 1, 1);
    identityLayout->addWidget(BuddyLabel(QStringLiteral("&Location"), c.location, identity), 2, 0);
    identityLayout->addWidget(c.location, 2, 1);
    identityLayout->addWidget(BuddyLabel(QStringLiteral("&Comment:"), c.comment, identity), 3, 0,
                              Qt::AlignTop);
    identityLayout->addWidget(c.comment, 3, 1);

    auto* peers = new QGroupBox(this);
    c.chatFile = new QLineEdit(peers);
    c.browseChatFile = BrowseButton(peers);
    c.editChatFile = new QPushButton(QStringLiteral("&Edit"), peers);
    c.editChatFile->setAutoDefault(false);
    auto* note = new QLabel(QStringLiteral("** This file contains the IP's of the people you want "
                                           "to \"see\" on the network."),
                            peers);
    note->setWordWrap(true);
    auto* peersLayout = new QVBoxLayout(peers);
    peersLayout->addWidget(BuddyLabel(
        QStringLiteral("&File containing list of IP addresses to poll"), c.chatFile, peers));
    // The row is kept in a variable because this file name, unlike the sound files, gets an edit
    // button after its browse button.
    QHBoxLayout* fileRow = FileRow(c.chatFile, c.browseChatFile);
    fileRow->addWidget(c.editChatFile);
    peersLayout->addLayout(fileRow);
    peersLayout->addWidget(note);

    c.hailWavEnable = new QCheckBox(QStringLiteral("&Play audio (wav) when hailed"), this);
    c.hailWav = new QLineEdit(this);
    c.browseHailWav = BrowseButton(this);
    c.hailBeep = new QCheckBox(QStringLiteral("Beep speaker"), this);
    c.newUserWavEnable = new QCheckBox(QStringLiteral("&Play audio when someone enters"), this);
    c.newUserWav = new QLineEdit(this);
    c.browseNewUserWav = BrowseButton(this);
    c.newUserBeep = new QCheckBox(QStringLiteral("Beep speaker"), this);

    auto* sounds = new QVBoxLayout;
    sounds->addWidget(c.hailWavEnable);
    sounds->addLayout(FileRow(c.hailWav, c.browseHailWav));
    sounds->addWidget(c.hailBeep);
    sounds->addSpacing(fontMetrics().height() / 2);
    sounds->addWidget(c.newUserWavEnable);
    sounds->addLayout(FileRow(c.newUserWav, c.browseNewUserWav));
    sounds->addWidget(c.newUserBeep);
    sounds->addStretch(1);

    // The inner layouts start without a parent and pass to the layout they are added to. Only the
    // last one is set on the page itself, which makes it the owner of the whole tree.
    auto* switches = new QHBoxLayout;
    switches->addWidget(c.enable);
    switches->addWidget(c.chatSpace);
    switches->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(peers);
    right->addLayout(sounds, 1);
    auto* columns = new QHBoxLayout;
    columns->addWidget(identity, 1);
    columns->addLayout(right, 1);
    auto* page = new QVBoxLayout(this);
    page->addLayout(switches);
    page->addLayout(columns, 1);
}

// Only these mark the page; the other fields are stored on confirmation all the same.
void CP_Chat::ConnectControls() {
    const CChatPageControls& c = m_controls;
    // clicked and textEdited fire for user actions only, not for setChecked() or setText().
    // Filling the page in OnInitDialog() therefore leaves it unmodified; toggled or textChanged
    // would mark it at once.
    for (QCheckBox* box : {c.enable, c.hailWavEnable, c.chatSpace}) {
        connect(box, &QCheckBox::clicked, this, [this] { SetModified(); });
    }
    for (QLineEdit* edit : {c.handle, c.chatFile}) {
        connect(edit, &QLineEdit::textEdited, this, [this] { SetModified(); });
    }
    connect(c.browseChatFile, &QPushButton::clicked, this, &CP_Chat::OnBrowseChatFile);
    connect(c.browseHailWav, &QPushButton::clicked, this, &CP_Chat::OnBrowseHailWav);
    connect(c.browseNewUserWav, &QPushButton::clicked, this, &CP_Chat::OnBrowseNewUserWav);
    connect(c.editChatFile, &QPushButton::clicked, this, &CP_Chat::OnEditChatFile);
    // The chat panes' edit reports a right-click; here it is an ordinary text field.
    connect(c.comment, &CChatEdit::RightClicked, this, [comment = c.comment](const QPoint& at) {
        // createStandardContextMenu() leaves the menu to the caller, so the pointer deletes it
        // once exec() returns. The edit's own context menu event only emits the signal, so without
        // this handler no menu would appear.
        const std::unique_ptr<QMenu> menu(comment->createStandardContextMenu());
        menu->exec(at);
    });
}

void CP_Chat::OnInitDialog() {
    const CChatPageControls& c = m_controls;
    // The switch in force, not the stored one: the engine turns chat off when it cannot run.
    c.enable->setChecked(m_doc->Chat().IsEnabled());
    c.handle->setText(Setting(IDS_CHAT_HANDLE, kHandleDefault));
    c.chatFile->setText(Setting(IDS_CHAT_IP_FILE, kChatFileDefault));
    c.eMail->setText(Setting(IDS_EMAIL, {}));
    c.location->setText(Setting(IDS_FROM, {}));
    c.comment->setPlainText(Setting(IDS_COMMENT, {}));
    c.hailWav->setText(Setting(IDS_HAIL_WAV, LoadStr(IDS_HAIL_WAV_DEFAULT)));
    c.hailWavEnable->setChecked(Flag(IDS_HAIL_WAV_ENABLE, 1));
    c.hailBeep->setChecked(Flag(IDS_HAIL_BEEP, 1));
    c.newUserWav->setText(Setting(IDS_NEW_USER_WAV, LoadStr(IDS_NEW_USER_WAV_DEFAULT)));
    c.newUserWavEnable->setChecked(Flag(IDS_NEW_USER_WAV_ENABLE, 0));
    c.newUserBeep->setChecked(Flag(IDS_NEW_USER_BEEP, 0));
    c.chatSpace->setChecked(Flag(IDS_CHAT_SPACE, 0));
    // The values are taken from the controls rather than from the settings. The handle field cuts
    // text to its length limit, so comparing with the stored string could report a change the user
    // never made.
    m_openedHandle = c.handle->text();
    m_openedChatFile = c.chatFile->text();
    m_openedEnable = c.enable->isChecked();
}

void CP_Chat::OnOK() {
    const CChatPageControls& c = m_controls;
    const bool enable = c.enable->isChecked();
    // An emptied handle keeps the old one in force. The opened handle stays as it was, so
    // each confirmation of a changed handle announces it again.
    const QString handle = c.handle->text();
    if (handle != m_openedHandle && !handle.isEmpty()) {
        StoreSetting(IDS_CHAT_HANDLE, handle);
        if (enable) {
            RestartChat();
        }
    }
    // These three are written whether or not they changed, and a change in them does not restart
    // chat.
    StoreSetting(IDS_FROM, c.location->text());
    StoreSetting(IDS_EMAIL, c.eMail->text());
    StoreSetting(IDS_COMMENT, c.comment->toPlainText());

    const QString chatFile = c.chatFile->text();
    // Unlike the handle, an emptied file name is accepted and stored.
    if (chatFile != m_openedChatFile) {
        StoreSetting(IDS_CHAT_IP_FILE, chatFile);
        // Moving the remembered name along keeps a second confirmation from restarting chat for
        // the same change.
        m_openedChatFile = chatFile;
        if (enable) {
            RestartChat();
        }
    }
    // The switch reaches the settings when the document goes.
    if (enable != m_openedEnable) {
        m_doc->Chat().SetEnabled(enable);
        // From here on the new state is the one to compare with, so confirming again without a
        // change neither announces nor stops.
        m_openedEnable = enable;
        if (enable) {
            m_doc->Announce();
        } else {
            m_doc->StopChat();
        }
    }
    StoreSignals();
    // The mark is cleared last, when the settings have been written and the chat calls made.
    SetModified(false);
}

// Flags are stored as 1 or 0, the form Flag() reads back. The chat spacing is stored here too, and
// the chat pane looks it up for each message it appends.
void CP_Chat::StoreSignals() {
    const CChatPageControls& c = m_controls;
    StoreSetting(IDS_HAIL_WAV, c.hailWav->text());
    StoreFlag(IDS_HAIL_WAV_ENABLE, c.hailWavEnable);
    StoreFlag(IDS_HAIL_BEEP, c.hailBeep);
    StoreSetting(IDS_NEW_USER_WAV, c.newUserWav->text());
    StoreFlag(IDS_NEW_USER_WAV_ENABLE, c.newUserWavEnable);
    StoreFlag(IDS_NEW_USER_BEEP, c.newUserBeep);
    StoreFlag(IDS_CHAT_SPACE, c.chatSpace);
}

// Both callers store the changed setting first, so it is in place when the document announces
// again.
void CP_Chat::RestartChat() {
    m_doc->StopChat();
    m_doc->Announce();
}

void CP_Chat::Browse(QLineEdit* field, const QString& defaultExtension) {
    // The dialog receives the field's current text and the default extension. An empty result
    // means nothing was chosen and leaves the field and the page's modified state alone.
    const QString chosen =
        platform::services().dialogs->openFile(this, {field->text(), defaultExtension});
    if (chosen.isEmpty()) {
        return;
    }
    field->setText(chosen);
    // setText() does not emit textEdited, so the page must be marked by hand. The chosen name is
    // stored only when the page is confirmed.
    SetModified();
}

void CP_Chat::OnBrowseChatFile() {
    Browse(m_controls.chatFile, QStringLiteral("txt"));
}

void CP_Chat::OnBrowseHailWav() {
    Browse(m_controls.hailWav, QStringLiteral("wav"));
}

void CP_Chat::OnBrowseNewUserWav() {
    Browse(m_controls.newUserWav, QStringLiteral("wav"));
}

void CP_Chat::OnEditChatFile() {
    // The name comes from the field, so a file just typed or browsed can be opened before the page
    // is confirmed.
    const QString file = m_controls.chatFile->text();
    // ShellExecute reports success with a value greater than 32; 32 and below are error codes,
    // which is why the comparison includes 32 itself.
    constexpr int kLastFailure = 32;
    if (platform::services().shell->shellExecute(QStringLiteral("open"), file, {}, {},
                                                 platform::SW_SHOWDEFAULT) <= kLastFailure) {
        // The message starts with the file name, for example "CHATLIST.TXT.. Failed to load".
        platform::services().dialogs->messageBox(this, file + QStringLiteral(".. Failed to load"),
                                                 LoadStr(IDS_APP_TITLE), platform::MB_OK);
    }
}
