// What the program costs while it only shows a connection: its processor time over a while
// connected, with chat on and the screen refreshed every second, beside a window that repaints
// one label every second; and its resident size idle (no connection) and connected, beside a
// minimal Qt window. Run it on an X display of its own (tests/support/xsession.sh makes one);
// the program gets a fresh user with a simulated line on loopback.
//
// Usage: bench_idle [seconds [program]]
//            default 30 seconds and the program of this build; the ratio of the processor
//            times comes last

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <cstdio>
#include <optional>

namespace {

constexpr int kWaitMs = 60000;
// Long enough for start-up work (fonts, the first refresh passes) to be over.
constexpr unsigned long kSettleMs = 3000;

// Processor time of all the process's threads so far, in nanoseconds.
std::optional<qint64> CpuNs(qint64 pid) {
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    if (!tasks.exists())
        return std::nullopt;
    qint64 total = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (stat.open(QIODevice::ReadOnly))
            total += stat.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

// Resident size in KiB.
qint64 ResidentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

bool Run(const QString& program, const QStringList& arguments,
         const QProcessEnvironment& environment, QString* output = nullptr) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(kWaitMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "bench_idle: %s %s failed: %s\n", qPrintable(program),
                     qPrintable(arguments.join(' ')), process.readAllStandardError().constData());
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return true;
}

// Waits until the process shows a window whose title matches. The search fails outright when
// a window it looks at goes away meanwhile (the short-lived "Connected to" window does), so
// it is asked again until the time limit.
bool WaitForWindow(qint64 pid, const QString& titlePattern) {
    QElapsedTimer waited;
    waited.start();
    const QStringList search = {QStringLiteral("search"),        QStringLiteral("--sync"),
                                QStringLiteral("--onlyvisible"), QStringLiteral("--all"),
                                QStringLiteral("--pid"),         QString::number(pid),
                                QStringLiteral("--name"),        titlePattern};
    while (!Run(QStringLiteral("xdotool"), search, QProcessEnvironment::systemEnvironment())) {
        if (waited.elapsed() > kWaitMs)
            return false;
    }
    return true;
}

int FreeUdpPort() {
    QUdpSocket probe;
    return probe.bind(QHostAddress::LocalHost, 0) ? probe.localPort() : 0;
}

class Started {
public:
    Started(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& environment, const QString& directory = {}) {
        m_process.setProcessEnvironment(environment);
        if (!directory.isEmpty())
            m_process.setWorkingDirectory(directory);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(program, arguments);
        m_process.waitForStarted(kWaitMs);
    }
    ~Started() {
        m_process.terminate();
        if (!m_process.waitForFinished(kWaitMs)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

double Percent(qint64 ns, double seconds) {
    return 100.0 * double(ns) / (seconds * 1e9);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const QString dialvane =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(DIALVANE_EXE);

    QTemporaryDir user;
    QDir(user.path()).mkpath(QStringLiteral("start"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), user.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), user.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    const QString product = QStringLiteral("Software\\Fernhill Software\\Dialvane 95");
    const QString settings =
        QStringLiteral("REGEDIT4\n\n[HKEY_CURRENT_USER\\%1\\General]\n\"ChatEnabled\"=dword:1\n"
                       "\"ChatPort\"=dword:%2\n\"Refresh Screen\"=dword:1\n")
            .arg(product)
            .arg(FreeUdpPort(), 0, 16);
    const QString import = user.filePath(QStringLiteral("settings.reg"));
    QFile file(import);
    if (!file.open(QIODevice::WriteOnly) || file.write(settings.toUtf8()) < 0)
        return 1;
    file.close();
    const QString sim = QStringLiteral(DIALVANE_SIM_EXE);
    if (!Run(sim, {QStringLiteral("reg"), QStringLiteral("import"), import}, environment) ||
        !Run(sim,
             {QStringLiteral("phonebook"), QStringLiteral("add"), QStringLiteral("Acme"),
              QStringLiteral("Phone=555-0100"), QStringLiteral("Speed=28800"),
              QStringLiteral("StepMs=20"), QStringLiteral("Ip=127.0.0.2"),
              QStringLiteral("ServerIp=127.0.0.1")},
             environment))
        return 1;

    const QString yardstick = QStringLiteral(MINIMAL_WINDOW_EXE);
    Started minimal(yardstick, {}, environment);
    Started label(yardstick, {QStringLiteral("--label")}, environment);
    Started program(dialvane, {}, environment, user.filePath("start"));
    if (!WaitForWindow(minimal.pid(), QStringLiteral("^Minimal window$")) ||
        !WaitForWindow(label.pid(), QStringLiteral("^One label$")) ||
        !WaitForWindow(program.pid(), QStringLiteral("^Dialvane 95$")))
        return 1;
    QThread::msleep(kSettleMs);
    const qint64 minimalKiB = ResidentKiB(minimal.pid());
    const qint64 idleKiB = ResidentKiB(program.pid());

    // Connected from outside: the program adopts the line at its next refresh, and its title
    // then shows the call's time and cost.
    if (!Run(sim, {QStringLiteral("dial"), QStringLiteral("Acme")}, environment) ||
        !WaitForWindow(program.pid(), QStringLiteral("^[0-9]+ [0-9]{2}:[0-9]{2}:[0-9]{2}, ")))
        return 1;
    QThread::msleep(kSettleMs);

    const auto programBefore = CpuNs(program.pid());
    const auto labelBefore = CpuNs(label.pid());
    QThread::sleep(static_cast<unsigned long>(seconds));
    const auto programAfter = CpuNs(program.pid());
    const auto labelAfter = CpuNs(label.pid());
    const qint64 connectedKiB = ResidentKiB(program.pid());
    if (!programBefore || !labelBefore || !programAfter || !labelAfter)
        return 1;

    const double programPercent = Percent(*programAfter - *programBefore, seconds);
    const double labelPercent = Percent(*labelAfter - *labelBefore, seconds);
    std::printf("resident, minimal window:       %lld KiB\n", static_cast<long long>(minimalKiB));
    std::printf("resident, Dialvane 95 idle:      %lld KiB (%.2fx)\n",
                static_cast<long long>(idleKiB), double(idleKiB) / double(minimalKiB));
    std::printf("resident, Dialvane 95 connected: %lld KiB (%.2fx)\n",
                static_cast<long long>(connectedKiB), double(connectedKiB) / double(minimalKiB));
    std::printf("processor over %d s connected: Dialvane 95 %.3f %%, one-label window %.3f %%\n",
                seconds, programPercent, labelPercent);
    std::printf("processor ratio to the one-label window: %.2fx\n",
                labelPercent > 0 ? programPercent / labelPercent : 0.0);
    return 0;
}
