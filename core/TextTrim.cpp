/*
 * Small byte-wise text helpers that do not depend on the locale and return new strings, leaving
 * the input untouched.
 */
#include "core/TextTrim.h"

std::string TrimBlanks(std::string_view text)
{
    size_t begin = 0;
    size_t end = text.size();
    // Without the cast, UTF-8 bytes above 127 would be negative where char is signed and be
    // trimmed as blanks.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::string LowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    // Keeps the subtraction below from wrapping round; an empty suffix matches any text.
    if (suffix.size() > text.size())
        return false;
    return LowerAscii(text.substr(text.size() - suffix.size())) == LowerAscii(suffix);
}
