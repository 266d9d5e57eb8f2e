/*
 * Makes short, distinct device names from descriptions and finds a repeat's number again at the
 * end of a name.
 */
#include "platform/wave/DeviceNames.h"

#include <algorithm>
#include <cstdint>

namespace plat {

std::string CutUtf8(const std::string& s, size_t bytes)
{
    if (s.size() <= bytes)
        return s;
    size_t n = bytes;
    // s[n] is the first byte dropped; if it continues a character (10xxxxxx), the cut moves back
    // to that character's start.
    while (n > 0 && (uint8_t(s[n]) & 0xC0) == 0x80)
        --n;
    return s.substr(0, n);
}

std::vector<std::string> UniqueProductNames(const std::vector<std::string>& descriptions)
{
    std::vector<std::string> names;
    for (const std::string& d : descriptions) {
        std::string name = CutUtf8(d, kDeviceNameBytes);
        for (int n = 2; std::find(names.begin(), names.end(), name) != names.end(); ++n) {
            const std::string suffix = " (" + std::to_string(n) + ")";
            // Cuts the description afresh, so " (3)" replaces " (2)" and the whole stays within 31
            // bytes.
            name = CutUtf8(d, kDeviceNameBytes - suffix.size()) + suffix;
        }
        names.push_back(name);
    }
    return names;
}

std::string RepeatSuffix(const std::string& name)
{
    if (name.size() < 4 || name.back() != ')')
        return {};
    const size_t open = name.rfind(" (");
    // At least one digit is needed: in " ()" open + 3 equals the size.
    if (open == std::string::npos || open + 3 >= name.size())
        return {};
    for (size_t i = open + 2; i + 1 < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return {};
    return name.substr(open);
}

} // namespace plat
