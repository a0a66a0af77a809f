#include "billing/FixedText.h"

#include "platform/text/Utf8Cut.h"

#include <algorithm>
#include <cstring>

std::size_t CutTextLength(QByteArrayView bytes, std::size_t maxBytes) {
    // The terminator is looked for only as far as the text could end: records are read by
    // the thousand, and past that point the cut is the same whether it is there or not.
    const auto size = static_cast<std::size_t>(bytes.size());
    const void* zero =
        size == 0 ? nullptr : std::memchr(bytes.data(), '\0', std::min(size, maxBytes + 1));
    const std::size_t length =
        zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes.data())
                        : size;
    return platform::Utf8CutLength(std::string_view(bytes.data(), length), maxBytes);
}
