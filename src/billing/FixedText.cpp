#include "billing/FixedText.h"

#include <algorithm>
#include <cstring>

std::size_t CutTextLength(QByteArrayView bytes, std::size_t maxBytes) {
    // Only as far as the text could end: the length matters only when it fits.
    const auto size = static_cast<std::size_t>(bytes.size());
    if (size == 0)
        return 0;
    const auto* zero =
        static_cast<const char*>(std::memchr(bytes.data(), '\0', std::min(size, maxBytes + 1)));
    if (zero != nullptr)
        return static_cast<std::size_t>(zero - bytes.data());
    if (size <= maxBytes)
        return size;
    std::size_t cut = maxBytes;
    // Back up over continuation bytes so the cut lands on the start of a character.
    while (cut > 0 &&
           (static_cast<unsigned char>(bytes[static_cast<qsizetype>(cut)]) & 0xC0) == 0x80)
        --cut;
    return cut;
}
