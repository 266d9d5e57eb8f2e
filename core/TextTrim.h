#pragma once
// Trimming as the stored texts and language files expect it: every
// character with a code up to 32 counts as a blank.

#include <string>
#include <string_view>

std::string TrimBlanks(std::string_view text);
// Lower-cases ASCII letters only; other bytes (UTF-8) stay.
std::string LowerAscii(std::string_view text);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
