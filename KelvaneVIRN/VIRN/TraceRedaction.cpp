/*
 * Masks secrets in a copy of the trace data in two passes, first over header lines and then over
 * JSON password members. Both passes edit the text in place, and since a replacement can change
 * its length, each one resumes from a position computed after the inserted mask.
 */
#include "TraceRedaction.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace KelvaneVIRN {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isAuthorizationName(const std::string& text, size_t begin, size_t end) {
    static const char* const kNames[] = {"authorization", "proxy-authorization"};
    for (const char* name : kNames) {
        size_t length = std::strlen(name);
        // Comparing lengths first keeps strncasecmp inside the range and rejects longer names that
        // merely begin with a listed one.
        if (end - begin == length && ::strncasecmp(text.data() + begin, name, length) == 0) {
            return true;
        }
    }
    return false;
}

// Redacts the credentials of the header line [begin, end) (end before "\r\n"); returns the end
// of the line after the change.
size_t redactHeaderLine(std::string& text, size_t begin, size_t end) {
    // For "Authorization: Basic abc" the colon is at 13, value at 15, scheme ends at 20 and secret
    // starts at 21; the three characters up to end 24 become "****" and 25 is returned.
    size_t colon = text.find(':', begin);
    if (colon == std::string::npos || colon >= end || !isAuthorizationName(text, begin, colon)) {
        return end;
    }
    size_t value = colon + 1;
    while (value < end && isBlank(text[value])) {
        ++value;
    }
    size_t scheme = value;
    while (scheme < end && !isBlank(text[scheme])) {
        ++scheme;
    }
    size_t secret = scheme;
    while (secret < end && isBlank(text[secret])) {
        ++secret;
    }
    if (secret == end) {
        secret = value;  // a lone token is the secret itself
    }
    // Still at the end means the header has no value, so there is nothing to mask.
    if (secret == end) {
        return end;
    }
    text.replace(secret, end - secret, kRedacted);
    return secret + std::strlen(kRedacted);
}

void redactHeaders(std::string& text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t newline = text.find('\n', begin);
        size_t lineEnd = newline == std::string::npos ? text.size() : newline;
        size_t end = (lineEnd > begin && text[lineEnd - 1] == '\r') ? lineEnd - 1 : lineEnd;
        size_t newEnd = redactHeaderLine(text, begin, end);
        // Steps over the line break from the line's new end: 2 for "\r\n", 1 for "\n", 0 at the
        // end of the text. The old newline offset may be stale by now and is only compared with
        // npos.
        begin = newEnd + (lineEnd - end) + (newline == std::string::npos ? 0 : 1);
        if (newline == std::string::npos) {
            break;
        }
    }
}

void redactPasswords(std::string& text) {
    static const char kKey[] = "\"Password\"";
    size_t pos = 0;
    while ((pos = text.find(kKey, pos)) != std::string::npos) {
        size_t cursor = pos + sizeof(kKey) - 1;
        // Moving pos past the key first ensures that each continue below makes progress instead of
        // finding the same key again.
        pos = cursor;
        while (cursor < text.size() && std::isspace(static_cast<unsigned char>(text[cursor]))) {
            ++cursor;
        }
        if (cursor >= text.size() || text[cursor] != ':') {
            continue;
        }
        ++cursor;
        while (cursor < text.size() && std::isspace(static_cast<unsigned char>(text[cursor]))) {
            ++cursor;
        }
        if (cursor >= text.size() || text[cursor] != '"') {
            continue;
        }
        size_t valueBegin = cursor + 1;
        size_t valueEnd = valueBegin;
        while (valueEnd < text.size() && text[valueEnd] != '"') {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // value. This can step one past the end when the data stops at a backslash, hence the
            // clamp below.
            valueEnd += (text[valueEnd] == '\\') ? 2 : 1;
        }
        valueEnd = std::min(valueEnd, text.size());
        text.replace(valueBegin, valueEnd - valueBegin, kRedacted);
        pos = valueBegin + std::strlen(kRedacted);
    }
}

}  // namespace

std::string redactSecrets(const char* data, size_t size) {
    std::string text(data, size);
    redactHeaders(text);
    redactPasswords(text);
    return text;
}

}  // namespace KelvaneVIRN
