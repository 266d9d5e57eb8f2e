#pragma once
#include <string>

// prefix + n. Built in two steps: "v" + std::to_string(i) trips a false
// -Wrestrict in GCC 12.
inline std::string Numbered(const char* prefix, int n)
{
    std::string s = prefix;
    s += std::to_string(n);
    return s;
}
