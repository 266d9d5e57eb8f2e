#pragma once
// The text form of one registry root, as the file store keeps it:
//
//   VELMORA-REGISTRY 1
//   [Software\Velmora\Orvanta]
//   "Name"=dword:0000000a
//   "Path"="/home/me/Capture Data"
//   "Record"=hex(4):01020304
//   END
//
// Names, strings and key components may hold any byte: control bytes, bytes
// from 0x7f up and % " [ ] \ are written as %HH. Every line ends with '\n';
// END marks a complete file, so a truncated one is recognised.

#include "platform/registry/RegistryHive.h"

#include <string>
#include <string_view>

namespace plat {

std::string SerializeHive(const RegistryHive& hive);

// Reads what can be read into `hive` (merged over what it holds). Returns
// false when the text is damaged in any way: no header, a line that does not
// parse, no END, bytes after END, or an unfinished last line.
[[nodiscard]] bool ParseHive(std::string_view text, RegistryHive& hive);

} // namespace plat
