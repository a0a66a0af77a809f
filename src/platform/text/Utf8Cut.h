#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The length of the longest prefix of text, at most capacity bytes, that does not end
// inside a UTF-8 character. A character has at most three continuation bytes; a longer
// run is not text and may be cut anywhere.
std::size_t Utf8CutLength(std::string_view text, std::size_t capacity);

} // namespace platform
