/*
 * Finds the cut by stepping back from the capacity to the first byte of a character.
 */
#include "platform/text/Utf8Cut.h"

namespace platform {

std::size_t Utf8CutLength(std::string_view text, std::size_t capacity) {
    if (text.size() <= capacity) {
        return text.size();
    }
    const auto continues = [&text](std::size_t at) {
        return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    };
    std::size_t end = capacity;
    // With capacity 4, "abc" plus a three-byte character steps from 4 to 3 and returns 3.
    for (int back = 0; back < 3 && end > 0 && continues(end); ++back) {
        --end;
    }
    return continues(end) ? capacity : end;
}

} // namespace platform
