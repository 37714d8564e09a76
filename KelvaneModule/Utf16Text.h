#pragma once
// UTF-8 text to the UTF-16 text that the machine display shows.
//
// The text comes from language files, the bus and the machine, so it may be broken anywhere.
// Each maximal ill-formed part (a stray or missing continuation byte, an overlong form, a
// surrogate, a value beyond U+10FFFF, a sequence cut off at the end) becomes one U+FFFD and the
// rest of the text is kept, as Unicode recommends; nothing throws. No state; any thread.

#include <string>

std::u16string to_utf16(const std::string& text);
