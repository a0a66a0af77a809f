// A running chat engine under a flood of HELLO datagrams sent by another process. Every
// HELLO the engine absorbs is answered with a HELLO_REPLY to the origin, so the replies
// counted at the origin are the datagrams absorbed. While the flood lasts, a 10 ms timer on
// the main thread measures how late the window's events run.

#include "ChatStation.h"
#include "app/Settings.h"
#include "app/StringIds.h"
#include "support/TestPlatform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace {

constexpr char kFloodSwitch[] = "--flood";
constexpr int kTimerMs = 10;
constexpr int kSettleMs = 1000;

sockaddr_in SocketAddress(uint32_t address, uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    result.sin_addr.s_addr = htonl(address);
    return result;
}

// The flooding process: count HELLOs in the name of the origin, as fast as they go.
int Flood(uint16_t stationPort, uint16_t originPort, long count) {
    const CSockAddrIn station = Loopback(2, stationPort);
    CChatOutPacket hello(station, Loopback(9, originPort), std::make_unique<CChatTextBody>("flood"),
                         HELLO, false);
    if (!Encode(hello)) {
        return 1;
    }
    const int out = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in target = SocketAddress(station.GetIPv4(), stationPort);
    for (long i = 0; i < count; ++i) {
        ::sendto(out, hello.m_datagram.data(), hello.m_datagram.size(), 0,
                 reinterpret_cast<const sockaddr*>(&target), sizeof target);
    }
    ::close(out);
    return 0;
}

// Counts the replies on its own thread, so counting never competes with the engine.
class CReplyCounter {
public:
    CReplyCounter() : m_socket(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in local = SocketAddress(0x7F000009, 0);
        ::bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
        const timeval wait{0, 100000};
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        const int buffer = 8 << 20;
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        m_thread = std::thread([this] { Count(); });
    }
    ~CReplyCounter() {
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }
    uint16_t Port() const { return m_port; }
    long Replies() const { return m_replies; }

private:
    void Count() {
        char buffer[512];
        while (!m_stop) {
            if (::recv(m_socket, buffer, sizeof buffer, 0) > 0) {
                ++m_replies;
            }
        }
    }

    int m_socket;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_replies{0};
    std::thread m_thread;
};

long MaxResidentKb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_HelloFlood(benchmark::State& state) {
    const long datagrams = state.range(0);
    for (auto _ : state) {
        TestPlatform platform;
        const uint16_t port = FreeChatPort();
        WriteSettingInt(IDS_SECTION_GENERAL, IDS_CHAT_PORT, port);
        WriteSettingString(IDS_SECTION_GENERAL, IDS_CHAT_IP_FILE, QStringLiteral("/nonexistent"));
        CStation station(QStringLiteral("127.0.0.2"));
        station.m_doc.Announce();
        CReplyCounter counter;

        double worstLateMs = 0;
        double totalLateMs = 0;
        long ticks = 0;
        int peakQueue = 0;
        QElapsedTimer sinceTick;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const double late = std::max(0.0, sinceTick.nsecsElapsed() / 1e6 - kTimerMs);
            worstLateMs = std::max(worstLateMs, late);
            totalLateMs += late;
            ++ticks;
            peakQueue = std::max(peakQueue, station.m_doc.m_sendQueue.GetCount());
            sinceTick.restart();
        });
        const long residentBefore = MaxResidentKb();

        QProcess flooder;
        QElapsedTimer clock;
        clock.start();
        sinceTick.start();
        probe.start(kTimerMs);
        flooder.start(QCoreApplication::applicationFilePath(),
                      {kFloodSwitch, QString::number(port), QString::number(counter.Port()),
                       QString::number(datagrams)});
        while (flooder.state() != QProcess::NotRunning) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const double floodSeconds = clock.nsecsElapsed() / 1e9;
        // The last replies leave with the sender thread's next passes.
        for (long seen = -1; seen != counter.Replies();) {
            seen = counter.Replies();
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < kSettleMs) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
        }
        probe.stop();
        station.m_doc.StopChat();

        state.SetIterationTime(floodSeconds);
        state.counters["sent"] = static_cast<double>(datagrams);
        state.counters["absorbed"] = static_cast<double>(counter.Replies());
        state.counters["absorbed_per_s"] = counter.Replies() / floodSeconds;
        state.counters["late_ms_max"] = worstLateMs;
        state.counters["late_ms_mean"] = ticks > 0 ? totalLateMs / ticks : 0;
        state.counters["send_queue_peak"] = peakQueue;
        state.counters["rss_growth_kb"] = static_cast<double>(MaxResidentKb() - residentBefore);
    }
}

BENCHMARK(BM_HelloFlood)
    ->Arg(20000)
    ->Arg(200000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], kFloodSwitch) == 0) {
        return Flood(static_cast<uint16_t>(std::atoi(argv[2])),
                     static_cast<uint16_t>(std::atoi(argv[3])), std::atol(argv[4]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
