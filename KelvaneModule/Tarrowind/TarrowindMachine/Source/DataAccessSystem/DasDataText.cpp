// The root's text helpers: time stamps, display-character pairs, formatted appends and the
// layout of counter values and display texts.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "Functions/TextBuffer.h"
#include "Hardware/NodeClock.h"

namespace DasApi {

namespace {

// Lengths of zero or less append nothing, so a negative result from a failed format never turns
// into a huge `size_t`.
void appendChars(CxString& text, const char* chars, int length) {
    if (length > 0) text.append(reinterpret_cast<const uint8_t*>(chars), static_cast<size_t>(length));
}

// The size test comes first because `text.size() - length` would wrap around for a text shorter
// than the suffix.
bool endsWith(const CxString& text, const char* suffix) {
    size_t length = strlen(suffix);
    return text.size() >= length &&
           text.compare(text.size() - length, length, reinterpret_cast<const uint8_t*>(suffix), length) == 0;
}

// Zero is excluded by hand because `strchr` also finds the terminating zero of its string and
// would report it as a match.
bool isFileUnsafe(uint8_t character) { return character != 0 && strchr("#%;/\\*?", character) != nullptr; }

constexpr uint32_t kMinutesPerYear = 525960;  // 1461 quarter days of 360 minutes

}  // namespace

void DasData::GetSystemTimeText(CxString& text, bool withDate, bool compact) {
    const NODE_CLOCK_T* clock = GetNodeClock();
    int64_t now1us = clock->SystemTime1us(clock->Context);
    int64_t seconds = now1us / 1000000, rest1us = now1us % 1000000;
    // Division truncates toward zero, so a time before the epoch leaves a negative remainder.
    // Borrowing one second fixes it: -1 µs becomes second -1 with 999999 µs, which prints as .999
    // of the second before.
    if (rest1us < 0) {
        --seconds;
        rest1us += 1000000;
    }
    text.clear();
    AppendSystemTimeText(text, seconds, static_cast<uint32_t>(rest1us / 1000), withDate, compact);
}

// Appends in UTC without clearing the text first. Second 0 with 5 ms and the date gives
// "1970/01/01 00:00:00.005", or "19700101000000005" when compact.
void DasData::AppendSystemTimeText(CxString& text, int64_t seconds, uint32_t milliseconds, bool withDate,
                                   bool compact) {
    time_t when = static_cast<time_t>(seconds);
    tm parts{};
    // A value that does not survive the conversion to `time_t`, or that `gmtime_r` rejects, leaves
    // the text as it was.
    if (static_cast<int64_t>(when) != seconds || gmtime_r(&when, &parts) == nullptr) return;
    if (withDate) {
        APrint(text, compact ? "%.04u%.02u%.02u" : "%.04u/%.02u/%.02u ",
               static_cast<unsigned>(parts.tm_year + 1900), static_cast<unsigned>(parts.tm_mon + 1),
               static_cast<unsigned>(parts.tm_mday));
    }
    APrint(text, compact ? "%.02u%.02u%.02u%.03u" : "%.02u:%.02u:%.02u.%.03u",
           static_cast<unsigned>(parts.tm_hour), static_cast<unsigned>(parts.tm_min),
           static_cast<unsigned>(parts.tm_sec), milliseconds % 1000);
}

// The low byte is the first character. Bit 7 of each byte is a decimal point, written as a "."
// after the character: 0x42B1 gives "1.B".
void DasData::AppendAsciiPairText(CxString& text, uint16_t pair, bool fileSafe) {
    for (uint8_t character : {static_cast<uint8_t>(pair & 0xFF), static_cast<uint8_t>(pair >> 8)}) {
        uint8_t point = character & 0x80;
        // Control codes become a space, but the point bit is carried over so that the "." is still
        // written.
        if ((character & 0x60) == 0) character = static_cast<uint8_t>(' ' | point);
        if (fileSafe && isFileUnsafe(character & 0x7F)) character = static_cast<uint8_t>('_' | point);
        text.push_back(character & 0x7F);
        if (point) text.push_back('.');
    }
}

uint16_t DasData::GetAsciiPairValue(const CxString& text) {
    return GetTextBufferAsciiPairValue(reinterpret_cast<const char*>(text.data()),
                                       static_cast<uint32_t>(text.size()), 0);
}

void DasData::TextToText4(const CxString& text, AD_TEXT4_T& text4) {
    const char* chars = reinterpret_cast<const char*>(text.data());
    uint32_t length = static_cast<uint32_t>(text.size());
    uint16_t first = GetTextBufferAsciiPairValue(chars, length, 0);
    // Where the second pair starts: a character and the "." that marks it, twice.
    uint32_t position = 0;
    // For "1.2.34" the position moves 0, 2, 4, so the second pair is read from "34". A character
    // that is itself "." does not swallow a "." after it.
    for (int i = 0; i < 2 && position < length; ++i) {
        if (chars[position++] != '.' && position < length && chars[position] == '.') ++position;
    }
    uint16_t second = GetTextBufferAsciiPairValue(chars, length, position);
    text4 = AD_TEXT4_T{{static_cast<uint8_t>(first & 0xFF), static_cast<uint8_t>(first >> 8),
                        static_cast<uint8_t>(second & 0xFF), static_cast<uint8_t>(second >> 8)}};
}

// Puts the low byte of each pair first, the same order in which `TextToText4` stores them. The
// text is appended to, not replaced.
void DasData::Text4ToText(CxString& text, const AD_TEXT4_T& text4) {
    AppendAsciiPairText(text, static_cast<uint16_t>(text4.Text[0] | text4.Text[1] << 8), false);
    AppendAsciiPairText(text, static_cast<uint16_t>(text4.Text[2] | text4.Text[3] << 8), false);
}

CxString DasData::Str(uint32_t value) {
    CxString text;
    APrint(text, "%u", value);
    return text;
}

void DasData::APrint(CxString& text, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    APrintV(text, format, arguments);
    va_end(arguments);
}

// One call adds at most 1023 characters; longer output is cut. A null format adds nothing.
void DasData::APrintV(CxString& text, const char* format, va_list arguments) {
    if (format == nullptr) return;
    char buffer[1024];
    int length = vsnprintf(buffer, sizeof(buffer), format, arguments);
    // `vsnprintf` returns the length the full output would have had, so without this cap the
    // append would read past the buffer.
    if (length >= static_cast<int>(sizeof(buffer))) length = sizeof(buffer) - 1;
    appendChars(text, buffer, length);
}

// The unit comes from the end of the counter's name, and a name without a known suffix prints the
// plain number. For "(ms)", 90061001 gives "1d 01:01:01.001".
void DasData::GetLifeCounterText(CxString& text, const CxString& name, uint32_t value) {
    text.clear();
    if (endsWith(name, "(ms)")) {
        uint32_t ms = value % 1000, s = value / 1000;
        uint32_t days = s / 86400, hours = s / 3600 % 24, minutes = s / 60 % 60, seconds = s % 60;
        if (days > 0) {
            APrint(text, "%ud %.02u:%.02u:%.02u.%.03u", days, hours, minutes, seconds, ms);
        } else {
            APrint(text, "%.02u:%.02u:%.02u.%.03u", hours, minutes, seconds, ms);
        }
    } else if (endsWith(name, "(s)")) {
        uint32_t days = value / 86400, hours = value / 3600 % 24, minutes = value / 60 % 60,
                 seconds = value % 60;
        if (days > 0) {
            APrint(text, "%ud %.02u:%.02u:%.02u", days, hours, minutes, seconds);
        } else {
            APrint(text, "%.02u:%.02u:%.02u", hours, minutes, seconds);
        }
    } else if (endsWith(name, "(dm)")) {
        // Minutes: from one year on a calendar value counted from 2000, below that an elapsed one.
        uint32_t years = value / kMinutesPerYear, rest = value % kMinutesPerYear;
        // Days count from zero within the year. For 527461 minutes, one year leaves 1501, so the
        // text is "2001y 1d 01:01:00".
        uint32_t days = rest / 1440, hours = rest / 60 % 24, minutes = rest % 60;
        if (years > 0) {
            APrint(text, "%uy %ud %.02u:%.02u:%.02u", years + 2000, days, hours, minutes, 0u);
        } else if (days > 0) {
            APrint(text, "%ud %.02u:%.02u:%.02u", days, hours, minutes, 0u);
        } else {
            APrint(text, "%.02u:%.02u:%.02u", hours, minutes, 0u);
        }
    } else {
        APrint(text, "%u", value);
    }
}

// Builds lines of exactly `width` characters. A tab centres the run after it on an empty line and
// right-aligns it on a started one. Other control characters are dropped, and a zero width gives
// no lines.
void DasData::RenderDisplayText(CxStringVector& lines, const CxString& text, size_t width) {
    lines.clear();
    if (width == 0) return;
    CxString line;
    auto finishLine = [&]() {
        line.resize(width, ' ');
        lines.push_back(line);
        line.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t character = text[i];
        if (character == '\n') {
            finishLine();
        } else if (character == '\t') {
            size_t end = i + 1;
            while (end < text.size() && text[end] >= 32) ++end;
            size_t run = end - (i + 1);
            // With width 10, "\tCD" starts at column 4, and "AB\tCD" puts CD at column 8. A run as
            // wide as the line or wider gets no padding and is cut below.
            size_t target = line.empty() ? (run < width ? (width - run) / 2 : 0)
                                         : (run < width ? width - run : line.size());
            // Only ever pads: when the text on the left already reaches past the target, the run
            // follows it directly.
            if (line.size() < target) line.resize(target, ' ');
            line.append(text, i + 1, run);
            if (line.size() > width) line.resize(width);
            // The loop's own increment then lands on the control character that ended the run, so
            // a newline there still ends the line.
            i = end - 1;
        } else if (character >= 32 && line.size() < width) {
            line.push_back(character);
        }
    }
    // Empty text still yields one blank line, while a text ending in a newline gets no extra one.
    if (!line.empty() || lines.empty()) finishLine();
}

// Splits at the first delimiter only and drops it; later ones stay in `tail`. `text` is read again
// after `head` is written, so those two must be different objects.
bool DasData::SplitString(const CxString& text, uint8_t delimiter, CxString& head, CxString& tail) {
    size_t at = text.find(delimiter);
    if (at == CxString::npos) {
        head = text;
        tail.clear();
        return false;
    }
    head = text.substr(0, at);
    tail = text.substr(at + 1);
    return true;
}

// Strips spaces and control bytes at both ends; a text made only of these becomes empty.
void DasData::Trim(CxString& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && text[begin] <= 32) ++begin;
    while (end > begin && text[end - 1] <= 32) --end;
    text = text.substr(begin, end - begin);
}

namespace {

bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The revision alphabet skips I and O.
uint16_t revisionLetterCode(uint8_t c) {
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'H') return static_cast<uint16_t>(c - 'A' + 1);
    // Closes the gap left by the skipped letters: H is 8 and J is 9, N is 13 and P is 14, up to Z
    // at 24, so each code fits in 5 bits.
    if (c >= 'I' && c <= 'N') return static_cast<uint16_t>(c - 65);
    if (c >= 'O' && c <= 'Z') return static_cast<uint16_t>(c - 66);
    return 0;
}

// Only the low 5 bits are kept, so a number cannot spill into the letter codes above it: 33
// becomes 1.
uint16_t revisionNumber(const CxString& text, size_t from) {
    const std::string digits(text.begin() + static_cast<std::ptrdiff_t>(from), text.end());
    return static_cast<uint16_t>(GetDasValueU32(digits.c_str()) & 0x1F);
}

}  // namespace

// Packs the revision as two 5-bit letter codes above a 5-bit number, the layout
// `GetDasRevisionText` reads. "12345B3" gives 2 * 32 + 3 = 67, and "12345AB3" gives (1 * 32 + 2) *
// 32 + 3 = 1091.
void DasData::GetPartNumber(const CxString& text, uint32_t& part_number, uint16_t& revision) {
    const std::string plain(text.begin(), text.end());
    part_number = GetDasValueU32(plain.c_str());
    revision = 0;
    size_t at = 0;
    while (at < text.size() && text[at] < 'A' && text[at] != '-') ++at;
    // Neither a letter nor a "-" was found, so the revision stays 0.
    if (at == text.size()) return;
    // A "-" has letter code 0, so "12345-3" gives 3 and "12345-B3" gives the same 67 as "12345B3".
    const uint16_t first = revisionLetterCode(text[at]);
    if (at + 1 == text.size()) {
        revision = static_cast<uint16_t>(first * 32);
    } else if (!isLetter(text[at + 1])) {
        revision = static_cast<uint16_t>(first * 32 + revisionNumber(text, at + 1));
    } else {
        const uint16_t second = revisionLetterCode(text[at + 1]);
        revision = static_cast<uint16_t>((first * 32 + second) * 32 + revisionNumber(text, at + 2));
    }
}

}  // namespace DasApi
