// The X11 engine without a display: it says so and the program goes on.
#include "platform/Platform.h"
#include "platform/engine/EngineBaseParts.h"
#include "platform/engine/EngineTexts.h"
#include "platform/engine/X11Engine.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace {

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(X11EngineTest, WithoutADisplayItReportsAndAcceptsEveryCall)
{
    struct Case {
        const char* what;
        const char* env;
        std::string option;
        const char* mentions;
    } cases[] = {
        {"DISPLAY unset", nullptr, "", "no X display"},
        {"a display nobody serves", ":31999", "", ":31999"},
        {"the option names one nobody serves", ":0", ":31998", ":31998"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv env("DISPLAY", c.env);
        plat::X11Engine engine(plat::X11EngineOptions{.display = c.option});
        const std::string error = engine.EngineStartError();
        EXPECT_NE(error.find("cannot start"), std::string::npos) << error;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;

        engine.EngineAttachWindow(1);
        engine.EngineSetCapture(1, 30, 24, 1, 100, 320, 6, 1);
        std::unique_ptr<plat::EngineFrameBuffer> a, b;
        engine.EngineCreateFrameBuffers(a, b);
        EXPECT_FALSE(a || b);
        int32_t buffer = -1, serial = -1, size = -1;
        engine.EngineQueryFrame(buffer, serial, size);
        engine.EngineReleaseFrame(buffer);
        EXPECT_EQ(plat::EngineGameName(engine), "");
        engine.EngineAckNotify();
        engine.EngineShutdown();
        engine.EngineShutdown();
    }
}

} // namespace

namespace {

// The texts the English language file gives the engine's keys.
std::string EnglishFileText(const std::string& key)
{
    std::ifstream in(testsupport::SourceDir() + "/data/Language/English.ini");
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[')
            inSection = line == "[QX_Engine]";
        else if (inSection && line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return {};
}

struct GermanTexts final : plat::IEngineTexts {
    std::string asked;
    std::string Text(std::string_view key) override
    {
        asked = key;
        return "Kein Display \"%s\".";
    }
};

} // namespace

// What the user reads comes from the language file, looked up when it is
// shown (the file opens after the engine started); the built-in texts are
// the English file's, so a program without the lookup says the same.
TEST(X11EngineTest, ItsStartErrorIsTheLanguageFilesTextWithTheDisplayPutIn)
{
    for (const std::string_view key :
         {plat::kEngineNoDisplay, plat::kEngineDisplayNotOpened, plat::kEngineConnectionLost, plat::kEngineNoComposite}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(plat::EngineEnglishText(key).empty());
        EXPECT_EQ(EnglishFileText(std::string(key)), plat::EngineEnglishText(key));
    }
    plat::X11Engine engine(plat::X11EngineOptions{.display = ":31997"});
    EXPECT_EQ(engine.EngineStartError(),
              "The 3D capture engine cannot start: the X display \":31997\" cannot be opened.");
    GermanTexts texts;
    plat::ScopedPlatform withTexts({.engineTexts = &texts});
    EXPECT_EQ(engine.EngineStartError(), "Kein Display \":31997\".");
    EXPECT_EQ(texts.asked, plat::kEngineDisplayNotOpened);
    EXPECT_EQ(engine.EngineLimitation(), ""); // nothing to say: not looked up
    engine.EngineShutdown();
}

// The engine's frames keep the grid of the rate: a frame made late is
// followed at once by the next one rather than a whole period later, which
// left the capture side's tick of that slot with the frame before.
TEST(X11EngineTest, AFrameMadeLateKeepsTheNextOnItsGrid)
{
    using ms = std::chrono::milliseconds;
    using Time = std::chrono::steady_clock::time_point;
    const ms period(10);
    const struct {
        int made; // when the frame due at 0 was made
        int next; // when the one after it is due
    } cases[] = {
        {0, 10},  // on time
        {7, 10},  // late, inside its period
        {12, 10}, // past the next slot's time: made at once
        {20, 20}, // a whole slot missed: dropped, the one due now made at once
        {47, 40}, // three missed
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::enginebase::NextFrameDue(Time(), Time(ms(c.made)), period), Time(ms(c.next))) << c.made;
}
