/*
 * Turns chat message bodies into bytes and back: zero-terminated strings in a fixed order, with a
 * flag byte closing the info body. For sending, the setters cut each text to its capacity, and
 * WriteBody lays the texts out and notes the length in m_bodyLength. For receiving, NewChatBody
 * picks the class for a message type and ReadBody fills it. The writer and reader below remember
 * their first failure and refuse whatever follows, so one check at the end covers a whole body.
 */
#include "peer/ChatBody.h"

#include "platform/text/Utf8Cut.h"

#include <cstring>

// The result is a view into the caller's text and lives no longer than that; the setters copy it
// at once.
std::string_view CutText(std::string_view text, std::size_t capacity) {
    return text.substr(0, platform::Utf8CutLength(text, capacity));
}

namespace {

// Appends zero-terminated strings and bytes, refusing what does not fit.
class CBodyWriter {
public:
    explicit CBodyWriter(std::span<uint8_t> destination) : m_destination(destination) {}

    void PutString(const std::string& text) {
        // The ">=" keeps a byte for the terminator: with 6 bytes left, 5 characters fit and 6 do
        // not. m_used never exceeds the size, so the subtraction cannot wrap.
        if (!m_ok || text.size() >= m_destination.size() - m_used) {
            m_ok = false;
            return;
        }
        std::memcpy(m_destination.data() + m_used, text.data(), text.size());
        m_used += text.size();
        m_destination[m_used++] = 0;
    }

    void PutByte(uint8_t value) {
        if (!m_ok || m_used == m_destination.size()) {
            m_ok = false;
            return;
        }
        m_destination[m_used++] = value;
    }

    // After a failure bodyLength keeps its old value, and the destination may hold the strings
    // that did fit, so the caller must go by the result.
    bool Finish(uint16_t& bodyLength) const {
        if (m_ok) {
            bodyLength = static_cast<uint16_t>(m_used);
        }
        return m_ok;
    }

private:
    std::span<uint8_t> m_destination;
    std::size_t m_used = 0;
    bool m_ok = true;
};

// Takes zero-terminated strings and bytes off the front, never past the end.
class CBodyReader {
public:
    explicit CBodyReader(std::span<const uint8_t> source) : m_source(source) {}

    // Returns a view into the source without copying. An empty result can be a real empty string
    // or a failure; only Ok() tells them apart. For the bytes 'A', 'B', 0, 'C' it returns "AB" and
    // moves m_used to 3.
    std::string_view GetString() {
        // Once a read has failed nothing counts as left, so every later string fails too.
        const std::size_t left = m_ok ? m_source.size() - m_used : 0;
        const auto* start = m_source.data() + m_used;
        const void* zero = left > 0 ? std::memchr(start, 0, left) : nullptr;
        if (zero == nullptr) {
            m_ok = false;
            return {};
        }
        const auto length = static_cast<std::size_t>(static_cast<const uint8_t*>(zero) - start);
        m_used += length + 1;
        return {reinterpret_cast<const char*>(start), length};
    }

    uint8_t GetByte() {
        if (!m_ok || m_used == m_source.size()) {
            m_ok = false;
            return 0;
        }
        return m_source[m_used++];
    }

    bool Ok() const { return m_ok; }
    bool AtEnd() const { return m_used == m_source.size(); }

private:
    std::span<const uint8_t> m_source;
    std::size_t m_used = 0;
    bool m_ok = true;
};

} // namespace

// The plain body carries nothing: its length is 0, and ReadBody accepts whatever bytes arrive.
bool CChatBody::WriteBody(std::span<uint8_t> destination) {
    (void)destination;
    m_bodyLength = 0;
    return true;
}

bool CChatBody::ReadBody(std::span<const uint8_t> source) {
    (void)source;
    return true;
}

CChatTextBody::CChatTextBody(std::string_view handle) {
    SetHandle(handle);
}

void CChatTextBody::SetHandle(std::string_view handle) {
    m_handle = CutText(handle, kChatHandleCapacity);
}

bool CChatTextBody::WriteBody(std::span<uint8_t> destination) {
    CBodyWriter writer(destination);
    writer.PutString(m_handle);
    return writer.Finish(m_bodyLength);
}

bool CChatTextBody::ReadBody(std::span<const uint8_t> source) {
    CBodyReader reader(source);
    const std::string_view handle = reader.GetString();
    if (!reader.Ok()) {
        return false;
    }
    // Assigned only after the check, so a body that cannot be read leaves the old handle in place.
    // Bytes after the terminator are ignored.
    m_handle = handle;
    return true;
}

CChatMessageBody::CChatMessageBody(std::string_view handle, std::string_view text) {
    SetHandle(handle);
    SetText(text);
}

void CChatMessageBody::SetHandle(std::string_view handle) {
    m_handle = CutText(handle, kChatHandleCapacity);
}

void CChatMessageBody::SetText(std::string_view text) {
    m_text = CutText(text, kChatMessageCapacity);
}

bool CChatMessageBody::WriteBody(std::span<uint8_t> destination) {
    CBodyWriter writer(destination);
    writer.PutString(m_handle);
    writer.PutString(m_text);
    return writer.Finish(m_bodyLength);
}

bool CChatMessageBody::ReadBody(std::span<const uint8_t> source) {
    CBodyReader reader(source);
    const std::string_view handle = reader.GetString();
    const std::string_view text = reader.GetString();
    // One check is enough for both strings, since a failure in the first makes the second fail as
    // well.
    if (!reader.Ok()) {
        return false;
    }
    m_handle = handle;
    m_text = text;
    return true;
}

CChatInfoBody::CChatInfoBody(std::string_view version, std::string_view eMail,
                             std::string_view location, std::string_view comment) {
    SetVersion(version);
    SetEMail(eMail);
    SetLocation(location);
    SetComment(comment);
}

void CChatInfoBody::SetVersion(std::string_view version) {
    m_version = CutText(version, kChatVersionCapacity);
}

void CChatInfoBody::SetEMail(std::string_view eMail) {
    m_eMail = CutText(eMail, kChatEMailCapacity);
}

void CChatInfoBody::SetLocation(std::string_view location) {
    m_location = CutText(location, kChatLocationCapacity);
}

void CChatInfoBody::SetComment(std::string_view comment) {
    m_comment = CutText(comment, kChatCommentCapacity);
}

// ReadBody takes the strings in this same order, and nothing in the bytes names them, so the two
// methods must change together.
bool CChatInfoBody::WriteBody(std::span<uint8_t> destination) {
    CBodyWriter writer(destination);
    writer.PutString(m_version);
    writer.PutString(m_eMail);
    writer.PutString(m_location);
    writer.PutString(m_comment);
    writer.PutByte(m_flags);
    return writer.Finish(m_bodyLength);
}

bool CChatInfoBody::ReadBody(std::span<const uint8_t> source) {
    CBodyReader reader(source);
    const std::string_view version = reader.GetString();
    const std::string_view eMail = reader.GetString();
    const std::string_view location = reader.GetString();
    const std::string_view comment = reader.GetString();
    // Tested before the flag byte, because AtEnd() means a complete body only if all four strings
    // were read. GetByte() then runs only with a byte left, so it needs no check of its own.
    if (!reader.Ok()) {
        return false;
    }
    // A sender may end the body at the fourth string: its terminator then stands where the
    // flag would be.
    m_flags = reader.AtEnd() ? kChatInfoFlags : reader.GetByte();
    m_version = version;
    m_eMail = eMail;
    m_location = location;
    m_comment = comment;
    return true;
}

// The caller owns the new body and gets null for a type not listed, so it must test the result.
// Four types share the body that holds just a handle.
std::unique_ptr<CChatBody> NewChatBody(uint16_t type) {
    switch (type) {
    case HELLO:
    case HELLO_REPLY:
    case HAIL:
    case INFO_REQUEST:
        return std::make_unique<CChatTextBody>();
    case GOODBYE:
        return std::make_unique<CChatBody>();
    case MESSAGE:
        return std::make_unique<CChatMessageBody>();
    case INFO_REPLY:
        return std::make_unique<CChatInfoBody>();
    default:
        return nullptr;
    }
}
