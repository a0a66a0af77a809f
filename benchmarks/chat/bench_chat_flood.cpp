// A running chat engine under a flood of HELLO datagrams sent by another process. Every
// HELLO the engine absorbs is answered with a HELLO_REPLY to the origin, so the replies
// counted at the origin are the datagrams absorbed. While the flood lasts, a 10 ms timer on
// the main thread measures how late the window's events run.
//
// The origins are either one station or many spoofed ones on 127.1.0.0/16, all at the
// counter's port; a relay also passes HELLOs on to the members it learned, and those
// arrive at the counter as well.

#include "ChatStation.h"
#include "common/Settings.h"
#include "common/StringIds.h"
#include "support/TestPlatform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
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
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr char kFloodSwitch[] = "--flood";
constexpr int kTimerMs = 10;
constexpr int kSettleMs = 1000;
constexpr long kBurst = 100;

sockaddr_in SocketAddress(uint32_t address, uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    result.sin_addr.s_addr = htonl(address);
    return result;
}

constexpr uint32_t kSpoofedBase = 0x7F010000;
constexpr uint32_t kCounterAddress = 0x7F000009;

uint32_t OriginAddress(long origins, long i) {
    return origins <= 1 ? kCounterAddress : kSpoofedBase + static_cast<uint32_t>(i % origins);
}

// The flooding process: count HELLOs, taking turns among the origins, as fast as they go
// or at rate datagrams a second.
int Flood(uint16_t stationPort, uint16_t originPort, long count, long origins, long rate) {
    const CSockAddrIn station = Loopback(2, stationPort);
    CChatOutPacket hello(station, CSockAddrIn::FromIPv4(kCounterAddress, originPort),
                         std::make_unique<CChatTextBody>("flood"), HELLO, false);
    if (!Encode(hello)) {
        return 1;
    }
    const int out = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in target = SocketAddress(station.GetIPv4(), stationPort);
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
        if (rate > 0 && i % kBurst == 0) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / rate));
        }
        const CSockAddrIn origin = CSockAddrIn::FromIPv4(OriginAddress(origins, i), originPort);
        std::copy(origin.Bytes().begin(), origin.Bytes().end(),
                  hello.m_datagram.begin() + kChatOriginOffset);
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
        // Every loopback address, so the spoofed origins' datagrams are counted too.
        sockaddr_in local = SocketAddress(INADDR_ANY, 0);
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
    const long origins = state.range(1);
    for (auto _ : state) {
        TestPlatform platform;
        const CChatPortLease lease;
        const uint16_t port = lease.Port();
        WriteSettingInt(IDS_SECTION_GENERAL, IDS_CHAT_PORT, port);
        WriteSettingInt(IDS_SECTION_GENERAL, IDS_SUPER, static_cast<int>(state.range(2)));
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
            peakQueue = std::max(peakQueue, station.m_doc.Chat().SendQueue().GetCount());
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
                       QString::number(datagrams), QString::number(origins),
                       QString::number(state.range(3))});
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
        const int members = station.m_members.List()->count();
        QElapsedTimer stopping;
        stopping.start();
        station.m_doc.StopChat();
        const double stopMs = stopping.nsecsElapsed() / 1e6;

        state.SetIterationTime(floodSeconds);
        state.counters["sent"] = static_cast<double>(datagrams);
        state.counters["out"] = static_cast<double>(counter.Replies());
        state.counters["out_per_s"] = counter.Replies() / floodSeconds;
        state.counters["members"] = members;
        state.counters["stop_ms"] = stopMs;
        state.counters["late_ms_max"] = worstLateMs;
        state.counters["late_ms_mean"] = ticks > 0 ? totalLateMs / ticks : 0;
        state.counters["send_queue_peak"] = peakQueue;
        state.counters["rss_growth_kb"] = static_cast<double>(MaxResidentKb() - residentBefore);
    }
}

// Datagrams, distinct origins, relay mode, datagrams a second (0: as fast as they go).
BENCHMARK(BM_HelloFlood)
    ->Args({20000, 1, 0, 0})
    ->Args({200000, 1, 0, 0})
    ->Args({200000, 50000, 0, 0})
    ->Args({200000, 50000, 0, 25000})
    ->Args({200000, 50000, 1, 25000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], kFloodSwitch) == 0) {
        return Flood(static_cast<uint16_t>(std::atoi(argv[2])),
                     static_cast<uint16_t>(std::atoi(argv[3])), std::atol(argv[4]),
                     std::atol(argv[5]), std::atol(argv[6]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
