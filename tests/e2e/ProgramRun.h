#pragma once

// One run of the real program under X: its own start directory, settings and data, started
// and closed from outside, judged by what it left behind.

#include "billing/ProviderObj.h"
#include "platform/windows/X11WindowSystem.h"

#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// The bound of a wait on something the program does (a window, a registry value, a trace
// line): long enough for a sanitizer build on a busy two-core machine; a wait that is met
// ends at once.
inline constexpr int kProgramWaitMs = 60000;

// A whole file written or read; false or empty when that failed.
bool WriteFile(const QString& path, const QByteArray& bytes);
QByteArray FileBytes(const QString& path);

// This run's share of count points (0 to count - 1) of a test split among workers side by
// side: every n-th from its own, for worker w of n (DV_TEST_WORKER, DV_TEST_WORKERS); all of
// them when the test is not split.
std::vector<int> WorkerShare(int count);

class ProgramRun;
// A shown dialog of the run's program, told apart from its main window by the type it asks
// for; 0 when none is shown after waiting the bound of a wait.
platform::WindowId WaitForDialog(const ProgramRun& run);

// Where the program keeps its settings below HKEY_CURRENT_USER.
inline const QString kProductKey = QStringLiteral("Software\\Fernhill Software\\Dialvane 95");

class ProgramRun {
public:
    ProgramRun();
    ~ProgramRun();

    QString Path(const QString& name) const { return m_root.filePath(name); }
    QString RegistryFile() const { return Path("config/dialvane95/registry.db"); }
    QString StartDirectory() const { return Path("start"); }
    QProcessEnvironment Environment() const;
    // Later starts run this program instead of the one of the build, with the variable set.
    void SetProgram(const QString& path) { m_program = path; }
    void SetVariable(const QString& name, const QString& value) { m_variables.insert(name, value); }
    void UnsetVariable(const QString& name) { m_unset.append(name); }
    // Later starts wait a tenth of the program's own deferral, busy and redial times, for a
    // test that is about what happens after them rather than about the times themselves.
    void ShortenWaits() { SetVariable("DIALVANE_TIME_SCALE", QStringLiteral("0.1")); }

    // Settings go in as REGEDIT4 text through the simulated system's tool.
    bool Import(const QString& regedit4);
    // "Startup Dial" on, with "Primary provider" listed and active.
    bool ImportStartupDial();
    // Runs the simulated system's tool; its standard output, or nothing when it failed.
    std::optional<QString> Sim(const QStringList& arguments);

    // Later starts run the program through "ip netns exec", so it sees only that network
    // namespace; the display and the files stay shared.
    void SetNetworkNamespace(const QString& name) { m_networkNamespace = name; }
    bool Start(const QStringList& arguments = {});
    // Starts the program without waiting for its window, so several can start at once.
    bool Launch(const QStringList& arguments = {});
    // The program's shown main window; Qt's unmapped leader window bears the same title.
    platform::WindowId FindWindow();
    // A shown window of the program (mapped, or minimised by the window manager) whose title
    // matches the pattern: one of its dialogs.
    platform::WindowId FindWindow(const QString& titlePattern);
    // Gives the window (the main window unless told) the input focus, then presses the keys
    // as xdotool names them ("F6", "ctrl+c"), one after another.
    bool Keys(const QStringList& keys, platform::WindowId window = 0);
    // Types the text into the main window as the keyboard would.
    bool Type(const QString& text);
    // The main window found at the last start.
    platform::WindowId MainWindow() const { return m_mainWindow; }
    bool CloseBox();
    // Where the window is on the screen, as the X server has it.
    QRect Geometry();
    // The same with the window manager's frame around it: what "WindowPos" holds.
    QRect FrameGeometry();
    // The window's _NET_WM_STATE: what it asks a window manager for.
    QString WindowState();
    // Asks the window manager to minimise the main window, or to give it back its normal
    // size from maximised or minimised.
    bool Minimise();
    bool Restore();
    static bool WindowManagerRuns();
    bool Terminate();
    // Waits for the program to end by itself; false unless it ended normally with code 0.
    bool WaitForExit(int timeoutMs = 20000);
    bool IsRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 ProcessId() const { return m_process.processId(); }
    // The exit code of the run that ended last.
    int ExitCode() const { return m_process.exitCode(); }
    // The program's standard error goes to ErrorOutput() instead of the test's, from the
    // next start on.
    void CaptureErrorOutput() { m_captureErrors = true; }
    QString ErrorOutput();
    // A close request (SIGTERM), then SIGKILL after the delay unless the program ended first.
    // True when the kill hit a running program.
    bool KillDuringShutdown(std::chrono::microseconds delay);

    std::optional<QString> Text(const QString& key, const QString& name);
    std::optional<int> Int(const QString& key, const QString& name);
    std::optional<uint32_t> Dword(const QString& key, const QString& name);
    // A REG_DWORD holding the four bytes of a float.
    std::optional<float> Float(const QString& key, const QString& name);
    // The provider as its file in the start directory holds it, or null.
    std::unique_ptr<CProviderObj> Provider(const QString& name);

private:
    QString WithOwnChatPort(const QString& regedit4);
    static bool IsShown(platform::WindowId window);
    static QString WindowStateOf(platform::WindowId window);
    // Where the error output is captured, its end goes with the failure.
    void WarnWithErrorOutput();

    QTemporaryDir m_root;
    QProcess m_process;
    QString m_networkNamespace;
    bool m_chatPortGiven = false;
    bool m_simRan = false;
    QString m_program = QStringLiteral(DIALVANE_EXE);
    QProcessEnvironment m_variables;
    QStringList m_unset;
    bool m_captureErrors = false;
    // Captured error output already read, to show why a run ended badly.
    QString m_errorsRead;
    platform::WindowId m_mainWindow = 0;
    std::unique_ptr<platform::X11WindowSystem> m_windows = platform::X11WindowSystem::create();
};
