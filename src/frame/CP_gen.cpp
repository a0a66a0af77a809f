/*
 * Lets the user edit the general settings on one page of the properties sheet: check boxes, two
 * interval sliders, a login utility, a sound and two window titles. The constructor builds and
 * lays out the controls, OnInitDialog fills them from the settings, and OnOK writes them back.
 * Edits in between stay in the controls and at most mark the page as modified. Sliders hold
 * positions in the frame's interval list, which supplies both the label text and the seconds. OnOK
 * also acts on the running frame, restarting its refresh timer and repainting the connection pane.
 */
#include "frame/CP_gen.h"

#include "common/Settings.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "dial/CActiveConnView.h"
#include "frame/CMainFrame.h"
#include "platform/services/PlatformServices.h"
#include "platform/system/ISystem.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// Positions count from 1 and are stored as they stand; the matching entry in the frame's
// Intervals() is position - 1. The last position therefore needs a ninth entry there, or at()
// throws.
constexpr int kFirstPosition = 1;
constexpr int kLastPosition = 9;

// These ids tag the page's controls only. Settings are read and written under separate IDS_ ids,
// so a number changed here leaves stored values alone.
enum ControlId {
    IDC_STARTUP_DIAL = 165,
    IDC_AUTO_REESTABLISH = 1050,
    IDC_HIDE_CONNECTED_TO = 166,
    IDC_MINIMIZE_AT_CONNECT = 168,
    IDC_SAVE_ON_EXIT = 172,
    IDC_FANCY_BACKGROUND = 174,
    IDC_DROP_ON_EXIT = 176,
    IDC_REFRESH_SLIDER = 1010,
    IDC_BUSY_SLIDER = 1011,
    IDC_REFRESH_LABEL = 1012,
    IDC_BUSY_LABEL = 1013,
    IDC_SCRIPT_TOOL = 1055,
    IDC_SCRIPT_BROWSE = 1060,
    IDC_CONNECT_WAV_ENABLE = 1057,
    IDC_CONNECT_BEEP = 1048,
    IDC_CONNECT_WAV = 1041,
    IDC_CONNECT_WAV_BROWSE = 1044,
    IDC_CONNECTED_TO_TITLE = 1135,
    IDC_REESTABLISH_TITLE = 1136,
};

// Any non-zero value counts as ticked: a stored 2 reads as true, and WriteFlag later stores it as
// 1.
bool ReadFlag(int value, int defaultValue) {
    return GetSettingInt(IDS_SECTION_GENERAL, value, defaultValue) != 0;
}

void WriteFlag(int value, const QCheckBox* box) {
    WriteSettingInt(IDS_SECTION_GENERAL, value, box->isChecked() ? 1 : 0);
}

void WriteText(int value, const QLineEdit* edit) {
    WriteSettingString(IDS_SECTION_GENERAL, value, edit->text());
}

// The ampersand in the text gives the label a keyboard shortcut that moves focus to the buddy,
// which a slider or edit has no caption to offer itself. The label starts without a parent and
// gets one through the layout it is added to.
QLabel* BuddyLabel(const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

} // namespace

// No setting is read here; that waits for OnInitDialog. The frame pointer is used later without a
// null check, so the frame has to exist for as long as the page is in use.
CP_gen::CP_gen(CMainFrame* frame, QWidget* parent)
    : CPropertyPage(QStringLiteral("General"), parent), m_frame(frame),
      m_startupDial(
          AddCheck(QStringLiteral(" &Begin group dialing when Dialvane starts"), IDC_STARTUP_DIAL)),
      m_autoReestablish(
          AddCheck(QStringLiteral(" When connection &breaks, automatically reestablish"),
                   IDC_AUTO_REESTABLISH)),
      m_hideConnectedTo(
          AddCheck(QStringLiteral(" When connection made, &hide \"Connected to ...\" window"),
                   IDC_HIDE_CONNECTED_TO)),
      m_minimizeAtConnect(
          AddCheck(QStringLiteral(" &Minimize Dialvane when connection established"),
                   IDC_MINIMIZE_AT_CONNECT)),
      m_saveOnExit(
          AddCheck(QStringLiteral(" &Save Dialvane screen placement on exit"), IDC_SAVE_ON_EXIT)),
      m_fancyBackground(
          AddCheck(QStringLiteral(" Show &256 color background in connection frame (top)"),
                   IDC_FANCY_BACKGROUND)),
      m_dropOnExit(
          AddCheck(QStringLiteral(" Drop connection when exiting Dialvane"), IDC_DROP_ON_EXIT)),
      m_refresh(AddSlider(IDC_REFRESH_SLIDER)), m_refreshLabel(AddSliderLabel(IDC_REFRESH_LABEL)),
      m_busyDelay(AddSlider(IDC_BUSY_SLIDER)), m_busyDelayLabel(AddSliderLabel(IDC_BUSY_LABEL)),
      m_scriptTool(WithId(new QLineEdit(this), IDC_SCRIPT_TOOL)),
      m_connectWavEnable(
          AddCheck(QStringLiteral(" &Play wav when connected"), IDC_CONNECT_WAV_ENABLE)),
      m_connectBeep(AddCheck(QStringLiteral(" B&eep"), IDC_CONNECT_BEEP)),
      m_connectWav(WithId(new QLineEdit(this), IDC_CONNECT_WAV)),
      m_connectedToTitle(WithId(new QLineEdit(this), IDC_CONNECTED_TO_TITLE)),
      m_reestablishTitle(WithId(new QLineEdit(this), IDC_REESTABLISH_TITLE)) {
    // Both buttons are created after the controls of the member initialisers, so without the
    // setTabOrder calls they would come after them all in the tab order.
    auto* scriptBrowse = WithId(new QPushButton(QStringLiteral(". . ."), this), IDC_SCRIPT_BROWSE);
    auto* wavBrowse =
        WithId(new QPushButton(QStringLiteral(". . ."), this), IDC_CONNECT_WAV_BROWSE);
    // Each ". . ." follows its edit in the keyboard's walk.
    setTabOrder(m_scriptTool, scriptBrowse);
    setTabOrder(m_connectWav, wavBrowse);
    connect(scriptBrowse, &QPushButton::clicked, this,
            [this] { Browse(m_scriptTool, QStringLiteral("exe")); });
    connect(wavBrowse, &QPushButton::clicked, this,
            [this] { Browse(m_connectWav, QStringLiteral("wav")); });
    // Only these two edits count as a change; the window titles are stored on OK regardless.
    for (QLineEdit* edit : {m_scriptTool, m_connectWav})
        connect(edit, &QLineEdit::textEdited, this, [this] { SetModified(); });

    auto* preferences = new QGroupBox(QStringLiteral("General Preferences"), this);
    auto* preferenceRows = new QVBoxLayout(preferences);
    for (QCheckBox* box : {m_startupDial, m_autoReestablish, m_hideConnectedTo, m_minimizeAtConnect,
                           m_saveOnExit, m_fancyBackground, m_dropOnExit})
        preferenceRows->addWidget(box);

    auto* timers = new QGroupBox(QStringLiteral("Timers"), this);
    auto* timerRows = new QVBoxLayout(timers);
    timerRows->addWidget(BuddyLabel(QStringLiteral("&Refresh connection window"), m_refresh));
    timerRows->addWidget(m_refresh);
    timerRows->addWidget(m_refreshLabel);
    timerRows->addWidget(BuddyLabel(QStringLiteral("Redial &busy delay"), m_busyDelay));
    timerRows->addWidget(m_busyDelay);
    timerRows->addWidget(m_busyDelayLabel);
    // Takes up the spare height, so the sliders stay at the top when the preferences box beside
    // them is taller.
    timerRows->addStretch();

    auto* upper = new QHBoxLayout;
    upper->addWidget(preferences, 3);
    upper->addWidget(timers, 2);

    // The grid belongs to no widget yet; its parentless labels become children of the page when
    // the outer layout takes it in below.
    auto* lower = new QGridLayout;
    lower->addWidget(
        BuddyLabel(QStringLiteral("&Preferred PPP/SLIP automatic login utility"), m_scriptTool), 0,
        0, 1, 3);
    lower->addWidget(m_scriptTool, 1, 0, 1, 2);
    lower->addWidget(scriptBrowse, 1, 2);
    lower->addWidget(m_connectWavEnable, 2, 0);
    lower->addWidget(m_connectBeep, 2, 1);
    lower->addWidget(m_connectWav, 3, 0, 1, 2);
    lower->addWidget(wavBrowse, 3, 2);
    lower->addWidget(new QLabel(QStringLiteral("\"Connected to\" window title")), 4, 0);
    lower->addWidget(m_connectedToTitle, 4, 1, 1, 2);
    lower->addWidget(new QLabel(QStringLiteral("\"Reestablish connection\" window title")), 5, 0);
    lower->addWidget(m_reestablishTitle, 5, 1, 1, 2);
    lower->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(upper);
    layout->addLayout(lower);
}

// Called from the member initialisers, so it may rely on the base class but not on this class's
// own fields. It listens to clicked, which setChecked does not emit, so loading the settings
// leaves the page unmodified.
QCheckBox* CP_gen::AddCheck(const QString& text, int id) {
    auto* box = WithId(new QCheckBox(text, this), id);
    connect(box, &QCheckBox::clicked, this, [this] { SetModified(); });
    return box;
}

QSlider* CP_gen::AddSlider(int id) {
    auto* slider = WithId(new QSlider(Qt::Horizontal, this), id);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(1);
    // Qt's default page step of 10 would jump from one end of the nine positions to the other.
    slider->setPageStep(1);
    // The range has to be set before the connect below: it lifts the slider's initial 0 to 1, and
    // that valueChanged would reach ShowInterval while the constructor is still setting up the
    // labels.
    slider->setRange(kFirstPosition, kLastPosition);
    connect(slider, &QSlider::valueChanged, this, [this, slider] { OnSliderMoved(slider); });
    return slider;
}

QLabel* CP_gen::AddSliderLabel(int id) {
    auto* label = WithId(new QLabel(this), id);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Until this has run, the boxes are unticked and the edits empty, and OnOK would write just that
// over the settings. The sheet calls OnOK only on pages that report IsInitialized.
void CP_gen::OnInitDialog() {
    m_startupDial->setChecked(ReadFlag(IDS_STARTUP_DIAL, 0));
    m_autoReestablish->setChecked(ReadFlag(IDS_AUTO_REESTABLISH, 1));
    m_hideConnectedTo->setChecked(ReadFlag(IDS_HIDE_CONNECTED_TO, 1));
    m_minimizeAtConnect->setChecked(ReadFlag(IDS_MINIMIZE_AT_CONNECT, 0));
    m_saveOnExit->setChecked(ReadFlag(IDS_SAVE_ON_EXIT, 1));
    m_fancyBackground->setChecked(ReadFlag(IDS_FANCY_BACKGROUND, 1));
    m_dropOnExit->setChecked(ReadFlag(IDS_DROP_ON_EXIT, 0));
    m_connectWavEnable->setChecked(ReadFlag(IDS_CONNECT_WAV_ENABLE, 1));
    m_connectBeep->setChecked(ReadFlag(IDS_CONNECT_BEEP, 1));
    m_scriptTool->setText(
        GetSettingString(IDS_SECTION_GENERAL, IDS_SCRIPT_TOOL, LoadStr(IDS_SCRIPT_TOOL_DEFAULT)));
    m_connectWav->setText(
        GetSettingString(IDS_SECTION_GENERAL, IDS_CONNECT_WAV, QStringLiteral("connect.wav")));
    m_connectedToTitle->setText(GetSettingString(IDS_SECTION_GENERAL, IDS_CONNECTED_TO_TITLE,
                                                 QStringLiteral("Connected to")));
    m_reestablishTitle->setText(GetSettingString(IDS_SECTION_GENERAL, IDS_REESTABLISH_TITLE,
                                                 QStringLiteral("Reestablish")));

    // The defaults 1 and 3 are slider positions, not seconds.
    const std::pair<QSlider*, int> positions[] = {
        {m_refresh, GetSettingInt(IDS_SECTION_GENERAL, IDS_REFRESH_SCREEN, 1)},
        {m_busyDelay, GetSettingInt(IDS_SECTION_GENERAL, IDS_BUSY_DELAY, 3)}};
    for (const auto& [slider, stored] : positions) {
        // Opening is not a change of the user's.
        const QSignalBlocker blocker(slider);
        slider->setValue(ClampIntervalPosition(stored));
        // With the signals blocked, OnSliderMoved does not run, so the label has to be filled in
        // directly.
        ShowInterval(slider);
    }
}

void CP_gen::OnSliderMoved(QSlider* slider) {
    ShowInterval(slider);
    SetModified();
}

// A slider at 3 shows the label of entry 2. Any slider other than m_refresh is taken for the busy
// delay.
void CP_gen::ShowInterval(const QSlider* slider) {
    QLabel* label = slider == m_refresh ? m_refreshLabel : m_busyDelayLabel;
    label->setText(m_frame->Intervals().at(slider->value() - 1).label);
}

int CP_gen::IntervalSeconds(const QSlider* slider) const {
    return m_frame->Intervals().at(slider->value() - 1).seconds;
}

void CP_gen::Browse(QLineEdit* edit, const QString& defaultExtension) {
    const QString path = platform::services().dialogs->openFile(
        nullptr, platform::OpenFileRequest{edit->text(), defaultExtension});
    // An empty path leaves the edit and the modified mark as they were.
    if (path.isEmpty())
        return;
    edit->setText(path);
    // The explicit call is needed because setText does not emit textEdited.
    SetModified();
}

// Runs for Apply as well as OK, so it can be called several times while the sheet stays open.
void CP_gen::OnOK() {
    WriteFlag(IDS_STARTUP_DIAL, m_startupDial);
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_BUSY_DELAY, m_busyDelay->value());
    WriteFlag(IDS_MINIMIZE_AT_CONNECT, m_minimizeAtConnect);
    WriteFlag(IDS_HIDE_CONNECTED_TO, m_hideConnectedTo);
    WriteFlag(IDS_SAVE_ON_EXIT, m_saveOnExit);
    WriteFlag(IDS_AUTO_REESTABLISH, m_autoReestablish);
    // The position is stored, while the timer below is given the seconds it stands for.
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_REFRESH_SCREEN, m_refresh->value());
    // The new period holds from now on, not from the next start; a failure is reported there.
    m_frame->StartRefreshTimer(IntervalSeconds(m_refresh));

    WriteFlag(IDS_FANCY_BACKGROUND, m_fancyBackground);
    // A changed background shows at once, not at the next refresh.
    m_frame->ConnectionPane()->repaint();

    WriteFlag(IDS_DROP_ON_EXIT, m_dropOnExit);
    WriteText(IDS_SCRIPT_TOOL, m_scriptTool);
    WriteText(IDS_CONNECT_WAV, m_connectWav);
    WriteFlag(IDS_CONNECT_WAV_ENABLE, m_connectWavEnable);
    WriteFlag(IDS_CONNECT_BEEP, m_connectBeep);
    WriteText(IDS_REESTABLISH_TITLE, m_reestablishTitle);
    WriteText(IDS_CONNECTED_TO_TITLE, m_connectedToTitle);
    // Clears the mark last, so that the sheet can disable Apply again once every page is
    // unmodified.
    SetModified(false);
}
