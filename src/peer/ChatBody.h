#pragma once

#include "common/RecordRoot.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// Packet types; the type selects the body class.
enum ChatPacketType : uint16_t {
    HELLO = 1,
    HELLO_REPLY = 2,
    GOODBYE = 3,
    MESSAGE = 4,
    HAIL = 5,
    INFO_REQUEST = 6,
    INFO_REPLY = 7,
};

// Byte capacities of the body texts, their zero not counted: four bytes for every character
// the settings page and the input line let through, so nothing typed there is ever cut and
// every packet stays inside the receivers' limit.
inline constexpr std::size_t kChatHandleCapacity = 4 * 40;
inline constexpr std::size_t kChatMessageCapacity = 4 * 700;
inline constexpr std::size_t kChatVersionCapacity = 64;
inline constexpr std::size_t kChatEMailCapacity = 4 * 100;
inline constexpr std::size_t kChatLocationCapacity = 4 * 100;
inline constexpr std::size_t kChatCommentCapacity = 4 * 200;

// No flag is defined yet; receivers keep whatever byte arrives.
inline constexpr uint8_t kChatInfoFlags = 0;

// The longest prefix of text of at most capacity bytes that does not end inside a UTF-8
// character.
std::string_view CutText(std::string_view text, std::size_t capacity);

// The empty body (GOODBYE) and the base of the others. Every text set here is cut to its
// capacity; a received text is kept as far as its datagram holds it.
class CChatBody : public CRecordRoot {
public:
    const char* GetRuntimeClass() const override { return "CChatBody"; }

    // Writes the body at the start of destination and sets the body length, which is 0 until
    // then; false when it does not fit.
    virtual bool WriteBody(std::span<uint8_t> destination);
    // Reads the body from the start of source, never past its end; false when a string's
    // zero is missing. Bytes after the body are not looked at.
    virtual bool ReadBody(std::span<const uint8_t> source);

    uint16_t m_bodyLength = 0;
};

// One string: the chat handle (HELLO, HELLO_REPLY, HAIL, INFO_REQUEST).
class CChatTextBody : public CChatBody {
public:
    explicit CChatTextBody(std::string_view handle = {});

    const char* GetRuntimeClass() const override { return "CChatTextBody"; }
    bool WriteBody(std::span<uint8_t> destination) override;
    bool ReadBody(std::span<const uint8_t> source) override;

    const std::string& GetHandle() const { return m_handle; }
    void SetHandle(std::string_view handle);

private:
    std::string m_handle;
};

// The handle, then the chat line (MESSAGE).
class CChatMessageBody : public CChatBody {
public:
    CChatMessageBody() = default;
    CChatMessageBody(std::string_view handle, std::string_view text);

    const char* GetRuntimeClass() const override { return "CChatMessageBody"; }
    bool WriteBody(std::span<uint8_t> destination) override;
    bool ReadBody(std::span<const uint8_t> source) override;

    const std::string& GetHandle() const { return m_handle; }
    const std::string& GetText() const { return m_text; }
    void SetHandle(std::string_view handle);
    void SetText(std::string_view text);

private:
    std::string m_handle;
    std::string m_text;
};

// Version text, e-mail address, location, comment, then the flag byte (INFO_REPLY).
class CChatInfoBody : public CChatBody {
public:
    CChatInfoBody() = default;
    CChatInfoBody(std::string_view version, std::string_view eMail, std::string_view location,
                  std::string_view comment);

    const char* GetRuntimeClass() const override { return "CChatInfoBody"; }
    bool WriteBody(std::span<uint8_t> destination) override;
    bool ReadBody(std::span<const uint8_t> source) override;

    const std::string& GetVersion() const { return m_version; }
    const std::string& GetEMail() const { return m_eMail; }
    const std::string& GetLocation() const { return m_location; }
    const std::string& GetComment() const { return m_comment; }
    uint8_t GetFlags() const { return m_flags; }
    void SetVersion(std::string_view version);
    void SetEMail(std::string_view eMail);
    void SetLocation(std::string_view location);
    void SetComment(std::string_view comment);

private:
    std::string m_version;
    std::string m_eMail;
    std::string m_location;
    std::string m_comment;
    uint8_t m_flags = kChatInfoFlags;
};

// A new, empty body of the class that carries the given packet type; none for a type that
// is not 1 through 7.
std::unique_ptr<CChatBody> NewChatBody(uint16_t type);
