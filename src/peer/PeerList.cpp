/*
 * Splits a peer list into tokens in one pass, character by character, with comments skipped and
 * overlong tokens cut.
 */
#include "peer/PeerList.h"

#include "peer/ChatBody.h"

#include <QIODevice>

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void SkipRestOfLine(QIODevice& file) {
    char c = 0;
    while (file.getChar(&c) && c != '\n') {
    }
}

} // namespace

std::vector<std::string> ReadPeerTokens(QIODevice& file) {
    std::vector<std::string> tokens;
    std::string token;
    bool inToken = false;
    auto finishToken = [&] {
        if (inToken) {
            tokens.emplace_back(CutText(token, kPeerTokenCapacity));
        }
        token.clear();
        inToken = false;
    };
    char c = 0;
    while (file.getChar(&c)) {
        if (IsSpace(c)) {
            finishToken();
        } else if (!inToken && c == ';') {
            // Reached only at the start of a token, so "a;b" stays one token. The newline is
            // consumed too, which loses nothing as no token is open.
            SkipRestOfLine(file);
        } else {
            inToken = true;
            // One byte beyond the capacity is enough for the cut to see a split character.
            if (token.size() <= kPeerTokenCapacity) {
                token.push_back(c);
            }
        }
    }
    // The last token may end with the file instead of white space.
    finishToken();
    return tokens;
}
