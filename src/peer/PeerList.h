#pragma once

#include <cstddef>
#include <string>
#include <vector>

class QIODevice;

// The longest peer address kept; longer tokens are cut, never read past this.
inline constexpr std::size_t kPeerTokenCapacity = 4095;

// The peer addresses of a peer list: white-space separated tokens in file order; a token
// beginning with ";" and the rest of its line are a comment.
std::vector<std::string> ReadPeerTokens(QIODevice& file);
