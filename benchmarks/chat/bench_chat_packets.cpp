// Encoding and decoding chat datagrams of the sizes that travel: a poll, a typical chat
// line, the longest chat line, and an info reply.

#include "peer/ChatPacket.h"

#include <benchmark/benchmark.h>

namespace {

const CSockAddrIn kOrigin = CSockAddrIn::FromIPv4(0x0A010203, 5678);

std::unique_ptr<CChatOutPacket> Packet(int kind) {
    switch (kind) {
    case 0:
        return std::make_unique<CChatOutPacket>(
            kOrigin, kOrigin, std::make_unique<CChatTextBody>("station-7"), HELLO, false);
    case 1:
        return std::make_unique<CChatOutPacket>(
            kOrigin, kOrigin,
            std::make_unique<CChatMessageBody>("station-7", "Anyone up for a game tonight?"),
            MESSAGE, false);
    case 2:
        return std::make_unique<CChatOutPacket>(
            kOrigin, kOrigin,
            std::make_unique<CChatMessageBody>(std::string(40, 'h'), std::string(700, 'm')),
            MESSAGE, false);
    default:
        return std::make_unique<CChatOutPacket>(
            kOrigin, kOrigin,
            std::make_unique<CChatInfoBody>("1, 2, 3, 4", "someone@example.net",
                                            "Leeds, West Yorkshire", "Mostly on in the evenings"),
            INFO_REPLY, false);
    }
}

void SetLabel(benchmark::State& state, const CChatOutPacket& packet) {
    state.SetLabel(std::to_string(packet.m_datagram.size()) + " bytes");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(packet.m_datagram.size()));
}

void BM_Encode(benchmark::State& state) {
    const std::unique_ptr<CChatOutPacket> packet = Packet(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A record is encoded once, so each round pays for its buffer.
        packet->m_datagram = {};
        benchmark::DoNotOptimize(Encode(*packet));
        benchmark::DoNotOptimize(packet->m_datagram.data());
    }
    SetLabel(state, *packet);
}

void BM_Decode(benchmark::State& state) {
    const std::unique_ptr<CChatOutPacket> packet = Packet(static_cast<int>(state.range(0)));
    Encode(*packet);
    for (auto _ : state) {
        ChatDecodeResult result = DecodeChatDatagram(packet->m_datagram);
        benchmark::DoNotOptimize(result.packet.get());
    }
    SetLabel(state, *packet);
}

// A stream of junk with the right magic: the path every stray datagram takes.
void BM_DecodeMalformed(benchmark::State& state) {
    const std::unique_ptr<CChatOutPacket> packet = Packet(1);
    Encode(*packet);
    std::vector<uint8_t> junk = packet->m_datagram;
    junk[junk.size() - 5] = 0x7F; // wrong terminator
    for (auto _ : state) {
        benchmark::DoNotOptimize(DecodeChatDatagram(junk).status);
    }
}

} // namespace

BENCHMARK(BM_Encode)->DenseRange(0, 3);
BENCHMARK(BM_Decode)->DenseRange(0, 3);
BENCHMARK(BM_DecodeMalformed);
BENCHMARK_MAIN();
