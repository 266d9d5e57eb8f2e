#include "core/LanguageText.h"

void UnescapeLangText(std::string& text)
{
    // A replacement never creates a new "//" before its position, so the
    // search may go on from there; the result is that of searching from the start.
    for (size_t pos = text.find("//"); pos != std::string::npos; pos = text.find("//", pos))
        text.replace(pos, 2, "\r\n");
}
