// Feeds arbitrary datagrams to the chat decoder. Besides memory safety it checks that an
// accepted packet survives encoding and decoding again, byte for byte where nothing was cut.
#include "peer/ChatPacket.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::vector<uint8_t> BodyBytes(CChatBody& body) {
    std::array<uint8_t, kChatMaxLength> room{};
    Require(body.WriteBody(room));
    return {room.begin(), room.begin() + body.m_bodyLength};
}

void CheckReencoding(std::span<const uint8_t> input, const CChatInPacket& packet) {
    Require(packet.m_type >= HELLO && packet.m_type <= INFO_REPLY);
    Require(
        std::equal(input.begin(), input.end(), packet.m_datagram.begin(), packet.m_datagram.end()));
    const std::vector<uint8_t> body = BodyBytes(*packet.m_body);

    std::unique_ptr<CChatBody> copy = NewChatBody(packet.m_type);
    Require(copy->ReadBody(body));
    CChatOutPacket out(packet.m_origin, packet.m_origin, std::move(copy), packet.m_type, false);
    Require(Encode(out));
    // Re-encoding grows a packet only by the flag byte that a short INFO_REPLY left out; at
    // the largest length that makes one receivers no longer take.
    if (out.m_datagram.size() > kChatMaxLength + kChatPaddingSize) {
        Require(packet.m_type == INFO_REPLY &&
                out.m_datagram.size() == kChatMaxLength + kChatPaddingSize + 1);
        return;
    }

    const ChatDecodeResult again = DecodeChatDatagram(out.m_datagram);
    Require(again.status == ChatDecodeStatus::Accepted);
    Require(again.packet->m_type == packet.m_type);
    Require(again.packet->m_origin == packet.m_origin);
    Require(BodyBytes(*again.packet->m_body) == body);

    // Nothing cut, no gap before the terminator, current version: the same bytes come back.
    // An accepted datagram holds its whole length field.
    const std::size_t length = kChatMinLength + body.size();
    const uint32_t received =
        static_cast<uint32_t>(input[4]) | static_cast<uint32_t>(input[5]) << 8 |
        static_cast<uint32_t>(input[6]) << 16 | static_cast<uint32_t>(input[7]) << 24;
    if (input[kChatVersionOffset] == kChatVersion && received == length) {
        Require(std::equal(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(length),
                           out.m_datagram.begin()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> input(data, size);
    const ChatDecodeResult result = DecodeChatDatagram(input);
    Require((result.status == ChatDecodeStatus::Accepted) == (result.packet != nullptr));
    if (result.packet) {
        CheckReencoding(input, *result.packet);
    }
    return 0;
}
