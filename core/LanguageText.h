#pragma once
// The line-break escape of the language files, apart from the file handling
// so that the parsers' fuzz targets can use it alone.

#include <string>

// Replaces every "//" by CR LF, searching again from the start each time, so
// "///" gives a line break followed by "/".
void UnescapeLangText(std::string& text);
