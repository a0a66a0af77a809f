#include "billing/FixedText.h"

std::size_t CutTextLength(QByteArrayView bytes, std::size_t maxBytes) {
    const qsizetype zero = bytes.indexOf('\0');
    const auto length = static_cast<std::size_t>(zero < 0 ? bytes.size() : zero);
    if (length <= maxBytes)
        return length;
    std::size_t cut = maxBytes;
    // Back up over continuation bytes so the cut lands on the start of a character.
    while (cut > 0 &&
           (static_cast<unsigned char>(bytes[static_cast<qsizetype>(cut)]) & 0xC0) == 0x80)
        --cut;
    return cut;
}
