// The engine's texts for the user: the installed lookup, or English.
#include "platform/engine/EngineTexts.h"

#include "platform/Platform.h"

namespace plat {

namespace {

struct English {
    std::string_view key, text;
};
constexpr English kEnglish[] = {
    {kEngineNoDisplay, "The 3D capture engine cannot start: no X display is set (DISPLAY is empty)."},
    {kEngineDisplayNotOpened, "The 3D capture engine cannot start: the X display \"%s\" cannot be opened."},
    {kEngineConnectionLost, "The 3D capture engine stopped: the X display connection was lost."},
    {kEngineNoComposite, "The X server has no XComposite extension, so the 3D capture engine copies the game's "
                         "area of the screen: windows above the game are recorded with it."},
};

} // namespace

std::string_view EngineEnglishText(std::string_view key)
{
    for (const English& e : kEnglish)
        if (e.key == key)
            return e.text;
    return {};
}

std::string EngineText(std::string_view key, std::string_view detail)
{
    // An installed lookup has the last word: what it returns is used even when empty, with no fall
    // back to the English text.
    IEngineTexts* texts = CurrentPlatform().engineTexts;
    std::string text = texts ? texts->Text(key) : std::string(EngineEnglishText(key));
    // Only the first "%s" is replaced, and one inside the detail stays as it is. With detail ":1",
    // the English text of kEngineDisplayNotOpened names the X display ":1". A text without the
    // mark drops the detail.
    if (const size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, detail);
    return text;
}

} // namespace plat
