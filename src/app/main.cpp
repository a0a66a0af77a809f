#include "app/CDialvaneApp.h"
#include "app/RasServiceChoice.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "frame/CMainFrame.h"
#include "platform/keyring/DesktopKeyring.h"
#include "platform/notify/DBusNotifier.h"
#include "platform/registry/SqliteRegistry.h"
#include "platform/services/PlatformServices.h"
#include "platform/shell/LinuxShell.h"
#include "platform/sound/QtSound.h"
#include "platform/system/FontWarmUp.h"
#include "platform/system/InstanceLock.h"
#include "platform/system/LinuxSystemFacts.h"
#include "platform/system/QtDialogs.h"
#include "platform/system/SessionBus.h"
#include "platform/system/SystemClock.h"
#include "platform/windows/DesktopFileTag.h"
#include "platform/windows/IWindowSystem.h"

#include <QApplication>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>

namespace {

// Answered before the toolkit starts, so they work without a display.
bool AsksFor(const char* option, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0) {
            return true;
        }
    }
    return false;
}

void PrintHelp() {
    std::fputs("Usage: dialvane [/PROVIDER:name] [/DISCONNECT:minutes]\n"
               "                [--service=simulated|networkmanager|auto]\n"
               "  /PROVIDER:name       use this provider for this run instead of the active one\n"
               "  /DISCONNECT:minutes  hang up and close the launched applications this many\n"
               "                       minutes after launching them (fractions allowed)\n"
               "  --service=NAME       the remote access service for this run: the simulated\n"
               "                       one, NetworkManager's connections, or auto (NetworkManager\n"
               "                       when it runs and the simulated phonebook is empty)\n"
               "  --help               show this text\n"
               "  --version            show the version\n"
               "Switches are matched in any letter case.\n",
               stdout);
}

// The text after the program name, as a shell on the original platform would have passed it.
QString CommandLineTail() {
    QStringList arguments = WithoutRasServiceSwitch(QCoreApplication::arguments());
    arguments.removeFirst();
    return arguments.join(QLatin1Char(' '));
}

// The rule of --service=, or of the stored setting without it; nothing for a value that
// names no service (the reason is on stderr).
std::optional<CRasServiceRule> ChosenRasService(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const std::optional<QString> given = RasServiceSwitch(arguments);
    if (!given)
        return CRasServiceRule::Auto;
    const auto rule = ParseRasServiceRule(*given);
    if (!rule)
        std::fprintf(stderr,
                     "dialvane: --service=%s names no service; use simulated, networkmanager "
                     "or auto\n",
                     qPrintable(*given));
    return rule;
}

bool GivesRasServiceSwitch(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]).startsWith(QLatin1String("--service="),
                                                       Qt::CaseInsensitive))
            return true;
    }
    return false;
}

struct COpenedRegistry {
    std::unique_ptr<platform::SqliteRegistry> registry;
    QString error;
};

// Opening the registry file (on a first start, making it) needs no toolkit, so it runs on a
// core of its own while the toolkit starts.
std::future<COpenedRegistry> OpenRegistryAlongside() {
    return std::async(std::launch::async, [] {
        COpenedRegistry opened;
        opened.registry =
            platform::SqliteRegistry::open(platform::SqliteRegistry::defaultPath(), &opened.error);
        return opened;
    });
}

// A damaged registry file is left untouched for the user to rescue; this run keeps its
// settings in memory.
std::unique_ptr<platform::SqliteRegistry> UseRegistry(COpenedRegistry opened,
                                                      platform::IDialogs& dialogs) {
    if (opened.registry)
        return std::move(opened.registry);
    // The error names the file and the cause; a terminal sees it too.
    std::fprintf(stderr, "dialvane: %s\n", qPrintable(opened.error));
    dialogs.messageBox(
        nullptr, QStringLiteral("%1\n\nDialvane 95 starts on default settings.").arg(opened.error),
        LoadStr(IDS_APP_TITLE), platform::MB_OK);
    return platform::SqliteRegistry::openInMemory();
}

bool GivesStartSwitches(const QString& tail) {
    const QString upper = tail.toUpper();
    return upper.contains(QLatin1String("/DISCONNECT:")) ||
           upper.contains(QLatin1String("/PROVIDER:"));
}

// A second copy would keep its own provider records and statistics and write them over the
// first one's at exit; it hands over to the running copy instead.
int HandOverToRunningCopy(const QString& settingsFolder, const QString& tail) {
    const bool shown = platform::InstanceLock::askToShow(settingsFolder);
    std::fputs(shown ? "Dialvane 95 is already running with these settings; its window was "
                       "brought to the front.\n"
                     : "Dialvane 95 is already running with these settings.\n",
               stderr);
    if (!GivesStartSwitches(tail))
        return 0;
    std::fputs("The running copy was left as it is: /PROVIDER: and /DISCONNECT: take effect "
               "only when the program starts.\n",
               stderr);
    return 1;
}

// The display the toolkit will try: "-display NAME" on the command line, else $DISPLAY.
std::string DisplayName(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-display") == 0 || std::strcmp(argv[i], "--display") == 0)
            return argv[i + 1];
    }
    const char* display = std::getenv("DISPLAY");
    return display != nullptr ? display : "";
}

std::string g_displayName;

// Without a usable display the toolkit gives up with an abort; a program started from a
// terminal or a script says why and ends with 1 instead.
void FailWithoutDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        std::fputs(qPrintable(qFormatLogMessage(type, context, message) + QLatin1Char('\n')),
                   stderr);
        return;
    }
    std::fprintf(stderr, "dialvane: cannot open display %s\ndialvane: %s\n",
                 g_displayName.empty() ? "(none given)" : g_displayName.c_str(),
                 qPrintable(message));
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

int main(int argc, char** argv) {
    if (AsksFor("--help", argc, argv)) {
        PrintHelp();
        return 0;
    }
    if (AsksFor("--version", argc, argv)) {
        std::fputs("Dialvane 95 " DV_VERSION "\n", stdout);
        return 0;
    }
    const std::optional<CRasServiceRule> switchedService = ChosenRasService(argc, argv);
    if (!switchedService)
        return 2;
    // Before any thread could read the environment.
    platform::RefuseSessionBusAutolaunch();
    // The toolkit takes the first thread that asks for its thread data as the main thread;
    // a helper started next must not be first, or the toolkit takes it for the main thread.
    QThread::currentThread();
    platform::FontWarmUp fonts;
    std::future<COpenedRegistry> openingRegistry = OpenRegistryAlongside();
    g_displayName = DisplayName(argc, argv);
    const QtMessageHandler previousHandler = qInstallMessageHandler(FailWithoutDisplay);
    QApplication application(argc, argv);
    qInstallMessageHandler(previousHandler);
    // Ties the window to its menu entry, so docks and task bars group it there.
    QGuiApplication::setDesktopFileName(QStringLiteral(DV_DESKTOP_ID));
    platform::DesktopFileTag desktopFileTag(QGuiApplication::desktopFileName());

    const QString settingsFolder =
        QFileInfo(platform::SqliteRegistry::defaultPath()).absolutePath();
    QString lockError;
    const std::unique_ptr<platform::InstanceLock> instance =
        platform::InstanceLock::claim(settingsFolder, &lockError);
    if (!instance && lockError.isEmpty())
        return HandOverToRunningCopy(settingsFolder, CommandLineTail());
    if (!instance)
        std::fprintf(stderr, "Dialvane 95 cannot tell whether another copy is running (%s).\n",
                     qPrintable(lockError));
    fonts.toolkitReady();

    platform::QtDialogs dialogs;
    platform::SystemClock clock;
    platform::LinuxSystemFacts facts;
    platform::QtSound sound;
    platform::DesktopKeyring keyring;
    platform::DBusNotifier notifier(QStringLiteral("Dialvane 95"));
    const std::unique_ptr<platform::IWindowSystem> windows = platform::CreateWindowSystem();

    platform::Services services;
    services.dialogs = &dialogs;
    platform::install(services);
    const std::unique_ptr<platform::SqliteRegistry> registry =
        UseRegistry(openingRegistry.get(), dialogs);

    services.registry = registry.get();
    services.clock = &clock;
    services.facts = &facts;
    services.sound = &sound;
    services.keyring = &keyring;
    services.notifier = &notifier;
    services.windows = windows.get();
    platform::LinuxShell shell(windows.get());
    services.shell = &shell;
    platform::install(services);
    CRasService ras(GivesRasServiceSwitch(argc, argv) ? *switchedService : StoredRasServiceRule(),
                    *registry, keyring, dialogs);
    services.ras = ras.service();
    platform::install(services);

    // The window is built next, and its first text needs the fonts.
    fonts.wait();
    CDialvaneApp app(CommandLineTail());
    QObject::connect(&keyring, &platform::DesktopKeyring::fellBackToMemory, &app,
                     [&app](const QString& reason) {
                         if (app.MainFrame()) {
                             app.MainFrame()->LogTrace(
                                 QStringLiteral("Keyring not available (%1): saved passwords are "
                                                "kept in memory while it cannot be reached")
                                     .arg(reason));
                         }
                     });
    const auto trace = [&app](const QString& line) {
        if (app.MainFrame())
            app.MainFrame()->LogTrace(line);
    };
    ras.onTrace(trace);
    // Said once the main window is there to show it.
    QTimer::singleShot(0, &app, [trace, line = ras.startTrace()] { trace(line); });
    if (instance)
        QObject::connect(instance.get(), &platform::InstanceLock::showRequested, &app,
                         &CDialvaneApp::BringToFront);
    return app.Run();
}
