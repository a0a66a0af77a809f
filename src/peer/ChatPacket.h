#pragma once

#include "common/RecordRoot.h"
#include "peer/ChatBody.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Datagram layout: magic, version, length L (27 + body), type, origin, body, terminator,
// then four zero bytes that L does not count.
inline constexpr char kChatMagic[3] = {'d', 'v', '!'};
inline constexpr uint8_t kChatVersion = 1;
inline constexpr std::size_t kChatVersionOffset = 3;
inline constexpr std::size_t kChatLengthOffset = 4;
inline constexpr std::size_t kChatTypeOffset = 8;
inline constexpr std::size_t kChatOriginOffset = 10;
inline constexpr std::size_t kChatBodyOffset = 26;
inline constexpr uint8_t kChatTerminator = 3;
inline constexpr std::size_t kChatPaddingSize = 4;
inline constexpr int32_t kChatMinLength = 27;
// The largest L a receiver takes.
inline constexpr int32_t kChatMaxLength = 4096;
inline constexpr std::size_t kChatScratchSize = 32767;
inline constexpr std::size_t kChatReceiveBufferSize = 10000;

static_assert(kChatMinLength + kChatHandleCapacity + kChatMessageCapacity + 2 <= kChatMaxLength,
              "the longest MESSAGE must reach every receiver");
static_assert(kChatMinLength + kChatVersionCapacity + kChatEMailCapacity + kChatLocationCapacity +
                      kChatCommentCapacity + 5 <=
                  kChatMaxLength,
              "the longest INFO_REPLY must reach every receiver");

// A 16-byte IPv4 socket address as it travels: family 2 little-endian, port and address in
// network order, eight zeros. A family of 0 means empty.
class CSockAddrIn {
public:
    static constexpr uint16_t kFamilyIPv4 = 2;
    static constexpr uint32_t kBroadcast = 0xFFFFFFFF;

    CSockAddrIn() = default;
    // Address and port in host order.
    static CSockAddrIn FromIPv4(uint32_t address, uint16_t port);
    // The 16 bytes at source, as they are.
    static CSockAddrIn FromBytes(std::span<const uint8_t, 16> source);

    uint16_t GetFamily() const;
    uint16_t GetPort() const;
    uint32_t GetIPv4() const;
    bool IsEmpty() const { return GetFamily() == 0; }
    // Not "this network" (0/8), multicast (224/4), reserved (240/4) or the limited broadcast:
    // an address one station may answer alone.
    bool IsUnicast() const;
    const std::array<uint8_t, 16>& Bytes() const { return m_bytes; }

    bool operator==(const CSockAddrIn&) const = default;

private:
    std::array<uint8_t, 16> m_bytes{};
};

// A packet waiting to be sent or waiting for its reply.
class CChatOutPacket : public CRecordRoot {
public:
    // tracked: the send time starts at the current time, so a poll can time out.
    CChatOutPacket(const CSockAddrIn& destination, const CSockAddrIn& origin,
                   std::unique_ptr<CChatBody> body, uint16_t type, bool tracked);
    // The destination address stays empty; the host text is resolved when sending.
    CChatOutPacket(std::string destinationHost, uint16_t destinationPort, const CSockAddrIn& origin,
                   std::unique_ptr<CChatBody> body, uint16_t type, bool tracked);

    const char* GetRuntimeClass() const override { return "CChatOutPacket"; }

    bool IsTracked() const { return m_sendTime != 0; }

    // Empty until encoded.
    std::vector<uint8_t> m_datagram;
    uint16_t m_type;
    uint16_t m_destinationPort = 0;
    std::string m_destinationHost;
    CSockAddrIn m_destination;
    // Calendar seconds; 0 when the packet is not tracked.
    int32_t m_sendTime;
    CSockAddrIn m_origin;
    // May be absent: an absent body encodes as the empty one.
    std::unique_ptr<CChatBody> m_body;
};

// A received packet; the member list keeps the first one of each member as its record.
class CChatInPacket : public CRecordRoot {
public:
    CChatInPacket(std::vector<uint8_t> datagram, uint16_t type, const CSockAddrIn& origin,
                  std::unique_ptr<CChatBody> body);

    const char* GetRuntimeClass() const override { return "CChatInPacket"; }

    // The first string of the body, which is the sender's handle for every type that has
    // one; empty for GOODBYE and INFO_REPLY.
    const std::string& GetHandle() const;

    // Exactly the received bytes.
    std::vector<uint8_t> m_datagram;
    uint16_t m_type;
    CSockAddrIn m_origin;
    std::unique_ptr<CChatBody> m_body;
    // Unanswered polls.
    int32_t m_missCount = 0;
};

// Builds the datagram of the record, replacing any earlier one; false only when there is no
// memory for it.
bool Encode(CChatOutPacket& packet);

enum class ChatDecodeStatus {
    Accepted,
    // Malformed or from the broadcast address: dropped without a word.
    Dropped,
    // Sent by a newer version; the one case the user is told about.
    NewerVersion,
};

struct ChatDecodeResult {
    ChatDecodeStatus status = ChatDecodeStatus::Dropped;
    // Set only when accepted.
    std::unique_ptr<CChatInPacket> packet;
};

// Checks one received datagram and decodes it; reads nothing outside it.
ChatDecodeResult DecodeChatDatagram(std::span<const uint8_t> datagram);

// The receive buffer for the largest datagram the socket layer takes (0: it gave no limit).
std::size_t ChatReceiveBufferSize(std::size_t maxDatagram);
