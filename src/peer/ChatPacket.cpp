/*
 * Turns outgoing chat records into datagrams and received datagrams back into records. Encode lays
 * header, body, terminator and padding into a stack buffer and copies the used part into the
 * record. DecodeChatDatagram goes the other way and settles the lengths before it reads what they
 * cover, since the byte helpers here check no bounds. The body classes know their own formats:
 * they get a window of bytes and answer with success and, when writing, a length.
 */
#include "peer/ChatPacket.h"

#include "platform/services/PlatformServices.h"
#include "platform/system/ISystem.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

uint16_t GetUInt16(std::span<const uint8_t> bytes, std::size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

int32_t GetInt32(std::span<const uint8_t> bytes, std::size_t offset) {
    // Each byte is widened to unsigned first, because a top byte of 0x80 or more shifted by 24 as
    // an int would reach the sign bit. The result can be negative; the decoder's lower limit turns
    // that away.
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[offset]) |
                                static_cast<uint32_t>(bytes[offset + 1]) << 8 |
                                static_cast<uint32_t>(bytes[offset + 2]) << 16 |
                                static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

void PutUInt16(std::span<uint8_t> bytes, std::size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void PutInt32(std::span<uint8_t> bytes, std::size_t offset, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    // Lowest byte first: 27 is stored as 1B 00 00 00.
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
    }
}

int32_t SendTimeFor(bool tracked) {
    // 0 doubles as the mark for an untracked packet, which is what IsTracked tests.
    return tracked ? platform::services().clock->now() : 0;
}

} // namespace

CSockAddrIn CSockAddrIn::FromIPv4(uint32_t address, uint16_t port) {
    CSockAddrIn result;
    // The family's high byte and the last eight bytes keep the zeros they were created with;
    // operator== compares them too.
    result.m_bytes[0] = static_cast<uint8_t>(kFamilyIPv4);
    result.m_bytes[2] = static_cast<uint8_t>(port >> 8);
    result.m_bytes[3] = static_cast<uint8_t>(port);
    for (std::size_t i = 0; i < 4; ++i) {
        // The shifts run 24, 16, 8, 0, so 0x01020304 is stored as 01 02 03 04.
        result.m_bytes[4 + i] = static_cast<uint8_t>(address >> (24 - 8 * i));
    }
    return result;
}

CSockAddrIn CSockAddrIn::FromBytes(std::span<const uint8_t, 16> source) {
    CSockAddrIn result;
    std::copy(source.begin(), source.end(), result.m_bytes.begin());
    return result;
}

uint16_t CSockAddrIn::GetFamily() const {
    return GetUInt16(m_bytes, 0);
}

uint16_t CSockAddrIn::GetPort() const {
    // High byte first, unlike the family and the packet's own numbers.
    return static_cast<uint16_t>(m_bytes[2] << 8 | m_bytes[3]);
}

uint32_t CSockAddrIn::GetIPv4() const {
    return static_cast<uint32_t>(m_bytes[4]) << 24 | static_cast<uint32_t>(m_bytes[5]) << 16 |
           static_cast<uint32_t>(m_bytes[6]) << 8 | static_cast<uint32_t>(m_bytes[7]);
}

bool CSockAddrIn::IsUnicast() const {
    const uint32_t address = GetIPv4();
    const uint32_t firstByte = address >> 24;
    // Multicast begins at 224, and the reserved range and the broadcast lie above it, so one upper
    // bound shuts out all three.
    return firstByte != 0 && firstByte < 224;
}

// The port travels inside the destination here; m_destinationPort and m_destinationHost keep their
// empty defaults.
CChatOutPacket::CChatOutPacket(const CSockAddrIn& destination, const CSockAddrIn& origin,
                               std::unique_ptr<CChatBody> body, uint16_t type, bool tracked)
    : m_type(type), m_destination(destination), m_sendTime(SendTimeFor(tracked)), m_origin(origin),
      m_body(std::move(body)) {}

CChatOutPacket::CChatOutPacket(std::string destinationHost, uint16_t destinationPort,
                               const CSockAddrIn& origin, std::unique_ptr<CChatBody> body,
                               uint16_t type, bool tracked)
    : m_type(type), m_destinationPort(destinationPort),
      m_destinationHost(std::move(destinationHost)), m_sendTime(SendTimeFor(tracked)),
      m_origin(origin), m_body(std::move(body)) {}

CChatInPacket::CChatInPacket(std::vector<uint8_t> datagram, uint16_t type,
                             const CSockAddrIn& origin, std::unique_ptr<CChatBody> body)
    : m_datagram(std::move(datagram)), m_type(type), m_origin(origin), m_body(std::move(body)) {}

const std::string& CChatInPacket::GetHandle() const {
    // Static, because the returned reference must outlive the call.
    static const std::string none;
    // The two body classes are siblings, so each needs its own cast. An absent body fails both and
    // ends at the empty string.
    if (const auto* text = dynamic_cast<const CChatTextBody*>(m_body.get())) {
        return text->GetHandle();
    }
    if (const auto* message = dynamic_cast<const CChatMessageBody*>(m_body.get())) {
        return message->GetHandle();
    }
    return none;
}

bool Encode(CChatOutPacket& packet) {
    // Every byte up to the padding's end is written below, so the scratch needs no clearing.
    std::array<uint8_t, kChatScratchSize> scratch;
    std::memcpy(scratch.data(), kChatMagic, sizeof kChatMagic);
    scratch[kChatVersionOffset] = kChatVersion;
    PutUInt16(scratch, kChatTypeOffset, packet.m_type);
    std::copy(packet.m_origin.Bytes().begin(), packet.m_origin.Bytes().end(),
              scratch.begin() + kChatOriginOffset);

    uint16_t bodyLength = 0;
    if (packet.m_body) {
        // The window holds 32767 - 27 - 4 = 32736 bytes, so even a body that fills it leaves room
        // for the terminator and the padding.
        const auto room = std::span(scratch).subspan(
            kChatBodyOffset, kChatScratchSize - kChatMinLength - kChatPaddingSize);
        if (!packet.m_body->WriteBody(room)) {
            return false;
        }
        // Valid only after WriteBody, which sets it.
        bodyLength = packet.m_body->m_bodyLength;
    }
    // A body of 4 bytes gives length 31: the terminator lands at index 30, the padding at 31 to
    // 34, and 35 bytes go out.
    const std::size_t length = kChatMinLength + bodyLength;
    scratch[kChatBodyOffset + bodyLength] = kChatTerminator;
    PutInt32(scratch, kChatLengthOffset, static_cast<int32_t>(length));
    std::fill_n(scratch.begin() + length, kChatPaddingSize, 0);

    try {
        packet.m_datagram.assign(scratch.begin(), scratch.begin() + length + kChatPaddingSize);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

ChatDecodeResult DecodeChatDatagram(std::span<const uint8_t> datagram) {
    ChatDecodeResult result;
    // The size test comes first, so the magic and the version byte can be read even from a tiny
    // datagram.
    if (datagram.size() <= kChatVersionOffset ||
        std::memcmp(datagram.data(), kChatMagic, sizeof kChatMagic) != 0) {
        return result;
    }
    // Tested before the minimum length and the other fields, so a newer version is reported even
    // if its layout differs.
    if (datagram[kChatVersionOffset] > kChatVersion) {
        result.status = ChatDecodeStatus::NewerVersion;
        return result;
    }
    if (datagram.size() < static_cast<std::size_t>(kChatMinLength)) {
        return result;
    }
    const int32_t length = GetInt32(datagram, kChatLengthOffset);
    // The order matters: once length is known to lie between 27 and the datagram's size, length -
    // 1 is a valid index. Bytes beyond length, such as the padding, are not checked and may be
    // absent.
    if (length > kChatMaxLength || length < kChatMinLength ||
        static_cast<std::size_t>(length) > datagram.size() ||
        datagram[static_cast<std::size_t>(length) - 1] != kChatTerminator) {
        return result;
    }
    const uint16_t type = GetUInt16(datagram, kChatTypeOffset);
    const auto origin = CSockAddrIn::FromBytes(datagram.subspan<kChatOriginOffset, 16>());
    try {
        std::unique_ptr<CChatBody> body = NewChatBody(type);
        // The body's strings must end before the terminator.
        if (!body ||
            !body->ReadBody(datagram.subspan(kChatBodyOffset,
                                             static_cast<std::size_t>(length) - kChatMinLength)) ||
            !origin.IsUnicast()) {
            return result;
        }
        // The whole datagram is copied, including what follows the terminator, so the record does
        // not depend on the caller's buffer.
        result.packet = std::make_unique<CChatInPacket>(
            std::vector<uint8_t>(datagram.begin(), datagram.end()), type, origin, std::move(body));
    } catch (const std::bad_alloc&) {
        return result;
    }
    // Set last: every earlier return leaves the default Dropped, or NewerVersion, with no packet.
    result.status = ChatDecodeStatus::Accepted;
    return result;
}

std::size_t ChatReceiveBufferSize(std::size_t maxDatagram) {
    return maxDatagram == 0 ? kChatReceiveBufferSize
                            : std::min(kChatReceiveBufferSize, maxDatagram);
}
