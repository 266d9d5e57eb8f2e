#pragma once
// The texts the engine gives the user (why it cannot start, what it cannot
// do here), by their keys in the language file's [QX_Engine] section. The
// program installs the lookup as the platform's `engineTexts` (app/main.cpp:
// the open language file); without one (tests, tools) the English texts
// built in here are used, which are the English language file's.
//
// Threads: installed before the engine's thread runs; read from any thread.

#include <string>
#include <string_view>

namespace plat {

inline constexpr std::string_view kEngineNoDisplay = "NoDisplay";
inline constexpr std::string_view kEngineDisplayNotOpened = "DisplayNotOpened"; // %s: the display's name
inline constexpr std::string_view kEngineConnectionLost = "ConnectionLost";
inline constexpr std::string_view kEngineNoComposite = "NoComposite";

class IEngineTexts {
public:
    virtual ~IEngineTexts() = default;
    // The text of `key`, "%s" where the detail goes. Any thread.
    virtual std::string Text(std::string_view key) = 0;
};

// The text of `key` with `detail` in place of its "%s".
std::string EngineText(std::string_view key, std::string_view detail = {});
// The built-in English text of `key`; empty for a key it does not know.
std::string_view EngineEnglishText(std::string_view key);

} // namespace plat
