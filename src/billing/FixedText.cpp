#include "billing/FixedText.h"

#include "platform/text/Utf8Cut.h"

std::size_t CutTextLength(QByteArrayView bytes, std::size_t maxBytes) {
    const qsizetype zero = bytes.indexOf('\0');
    const auto length = static_cast<std::size_t>(zero < 0 ? bytes.size() : zero);
    return platform::Utf8CutLength(std::string_view(bytes.data(), length), maxBytes);
}
