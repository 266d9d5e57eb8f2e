#pragma once
// The texts the engine gives the user (why it cannot start, what it cannot
// do here), by their keys in the language file's [QX_Engine] section. The
// program installs the lookup once at start-up (app/main.cpp: the open
// language file); without one (tests, tools) the English texts built in
// here are used, which are the English language file's.
//
// Threads: the lookup is installed before the engine's thread runs and read
// from any thread.

#include <functional>
#include <string>
#include <string_view>

namespace plat {

inline constexpr std::string_view kEngineNoDisplay = "NoDisplay";
inline constexpr std::string_view kEngineDisplayNotOpened = "DisplayNotOpened"; // %s: the display's name
inline constexpr std::string_view kEngineConnectionLost = "ConnectionLost";
inline constexpr std::string_view kEngineNoComposite = "NoComposite";

using EngineTextLookup = std::function<std::string(std::string_view key)>;
// An empty lookup goes back to the English texts.
void SetEngineTextLookup(EngineTextLookup lookup);

// The text of `key` with `detail` in place of its "%s".
std::string EngineText(std::string_view key, std::string_view detail = {});
// The built-in English text of `key`; empty for a key it does not know.
std::string_view EngineEnglishText(std::string_view key);

} // namespace plat
