// The engine protocol as the capture side relies on it, driven by the
// synthetic engine on a manual clock: notifications, one outstanding at a
// time, the buffers and their hand-over, formats, and the codec mode.
#include "DecodedFormat.h"
#include "EngineRig.h"

#include "platform/vfw/VideoCodecs.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using enginetest::Rig;
using plat::WPARAM;
using Codes = std::vector<WPARAM>;

constexpr WPARAM kLeft = plat::ENGINE_NOTIFY_GAME_LEFT;
constexpr WPARAM kFound = plat::ENGINE_NOTIFY_GAME_FOUND;
constexpr WPARAM kFrame = plat::ENGINE_NOTIFY_FRAME;

uint32_t Read32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Header {
    int32_t width = 0, height = 0;
    uint16_t bits = 0;
    uint32_t compression = 0, sizeImage = 0, clrUsed = 0;
};

Header ReadHeader(const uint8_t* info)
{
    return {int32_t(Read32(info + 4)), int32_t(Read32(info + 8)), uint16_t(info[14] | info[15] << 8),
            Read32(info + 16), Read32(info + 20), Read32(info + 32)};
}

// One tick of the capture side: query, read, release.
struct Tick {
    int32_t buffer = -1, serial = -1, size = -1;
    int32_t shown = -1; // the serial the pixels carry
};

Tick TakeFrame(plat::IEngine& e)
{
    Tick t;
    e.EngineQueryFrame(t.buffer, t.serial, t.size);
    const uint8_t* info = nullptr;
    uint8_t* bits = nullptr;
    e.EngineGetFrameBits(t.buffer, info, bits);
    t.shown = plat::SyntheticEngine::ReadFrameSerial(info, bits);
    e.EngineReleaseFrame(t.buffer);
    return t;
}

// ---- notifications -------------------------------------------------------

// A step of a script and the codes that must reach the window after it.
struct Step {
    const char* what;
    std::function<void(Rig&)> act;
    Codes expect;
};

void Ack(Rig& r) { r.engine.EngineAckNotify(); }

TEST(SyntheticEngineProtocolTest, Scripts)
{
    auto appear = [](Rig& r) { r.engine.GameAppears("Gears", 64, 48); };
    auto leave = [](Rig& r) { r.engine.GameLeaves(); };
    auto arm = [](Rig& r) { r.Arm(10); };
    auto frameTime = [](Rig& r) { r.Advance(100); };
    struct Script {
        const char* name;
        std::vector<Step> steps;
    } scripts[] = {
        {"nothing is told while disarmed",
         {{"appear", appear, {}}, {"time", frameTime, {}}, {"leave", leave, {}}}},
        {"a game already there is found at arming",
         {{"appear", appear, {}}, {"arm", arm, {kFound}}}},
        {"appear, frames, leave",
         {{"arm", arm, {}},
          {"appear", appear, {kFound}},
          {"ack", Ack, {}},
          {"one period", frameTime, {kFrame}},
          {"ack", Ack, {}},
          {"next period", frameTime, {kFrame}},
          {"ack", Ack, {}},
          {"leave", leave, {kLeft}},
          {"ack", Ack, {}},
          {"no frames without a game", frameTime, {}}}},
        {"frames fold into one code while one is outstanding",
         {{"arm", arm, {}},
          {"appear", appear, {kFound}},
          {"ack", Ack, {}},
          {"three periods", [](Rig& r) { r.Advance(300); }, {kFrame}},
          {"ack: the newer frames", Ack, {kFrame}},
          {"ack: nothing more", Ack, {}}}},
        {"segment ends wait behind the outstanding code, frames before them are dropped",
         {{"arm", arm, {}},
          {"appear", appear, {kFound}},
          {"ack", Ack, {}},
          {"frame", frameTime, {kFrame}},
          {"frame unseen", frameTime, {}},
          {"leave", leave, {}},
          {"another game", [](Rig& r) { r.engine.GameAppears("Other", 80, 60); }, {}},
          {"ack", Ack, {kLeft}},
          {"ack", Ack, {kFound}},
          {"ack", Ack, {}}}},
        {"a game that comes and goes unheard of is one code 1",
         {{"arm", arm, {}},
          {"appear", appear, {kFound}},
          {"leave", leave, {}},
          {"again", appear, {}},
          {"and gone", leave, {}},
          {"ack", Ack, {kLeft}},
          {"ack", Ack, {}}}},
        {"a new frame size ends the file",
         {{"arm", arm, {}},
          {"appear", appear, {kFound}},
          {"ack", Ack, {}},
          {"resize", [](Rig& r) { r.engine.ChangeGameSize(96, 64); }, {kFound}},
          {"ack", Ack, {}},
          {"same size again", [](Rig& r) { r.engine.ChangeGameSize(96, 64); }, {}}}},
        {"stall and pause stop frames, not the game",
         {{"arm", arm, {}},
          {"appear", appear, {kFound}},
          {"ack", Ack, {}},
          {"stall", [](Rig& r) { r.engine.Stall(true); }, {}},
          {"time", [](Rig& r) { r.Advance(1000); }, {}},
          {"release", [](Rig& r) { r.engine.Stall(false); }, {}},
          {"one period after", frameTime, {kFrame}},
          {"ack", Ack, {}},
          {"pause", [](Rig& r) { r.engine.EngineSetPaused(1); }, {}},
          {"time", [](Rig& r) { r.Advance(1000); }, {}},
          {"resume", [](Rig& r) { r.engine.EngineSetPaused(0); }, {}},
          {"one period after", frameTime, {kFrame}},
          {"leave while paused", [](Rig& r) {
               Ack(r);
               r.engine.EngineSetPaused(1);
               r.engine.GameLeaves();
           }, {kLeft}}}},
        {"disarming drops what waits and ends notifications",
         {{"arm", arm, {}},
          {"appear", appear, {kFound}},
          {"leave", leave, {}},
          {"disarm", [](Rig& r) { r.Disarm(); }, {}},
          {"ack", Ack, {}},
          {"time", frameTime, {}},
          {"re-arm finds the game that is there", [](Rig& r) {
               r.engine.GameAppears("Back", 64, 48);
               r.Arm(10);
           }, {kFound}}}},
        {"re-arming after code 1 finds a game already there",
         {{"arm", arm, {}},
          {"appear", appear, {kFound}},
          {"ack", Ack, {}},
          {"leave", leave, {kLeft}},
          {"next game before the ack", [](Rig& r) { r.engine.GameAppears("Next", 64, 48); }, {}},
          {"capture side re-arms, then acks", [](Rig& r) {
               r.Arm(10);
               Ack(r);
           }, {kFound}},
          {"ack", Ack, {}}}},
        {"no format yet, then the format",
         {{"arm", arm, {}},
          {"not ready", [](Rig& r) { r.engine.SetFormatReady(false); }, {}},
          {"appear", appear, {kFound}},
          {"ack", Ack, {}},
          {"no frames without a format", frameTime, {}},
          {"ready", [](Rig& r) { r.engine.SetFormatReady(true); }, {kFound}},
          {"ack", Ack, {}},
          {"frames", frameTime, {kFrame}}}},
    };
    for (const Script& s : scripts) {
        Rig rig;
        for (const Step& step : s.steps) {
            SCOPED_TRACE(testing::Message() << s.name << " / " << step.what);
            step.act(rig);
            EXPECT_EQ(rig.Take(), step.expect);
        }
    }
}

TEST(SyntheticEngineProtocolTest, FramesFollowTheArmedRate)
{
    struct Case {
        int32_t fps;
        uint32_t stepMs;
        int steps;
        int32_t frames;
        int codes;
    } cases[] = {
        {10, 100, 10, 10, 10},
        {25, 40, 25, 25, 25},
        {60, 1, 1000, 60, 60},
        // Unacknowledged for three seconds: every frame is made, and the
        // newest ones wait in the buffers, each told by a code of its own.
        {30, 3000, 1, 90, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " fps");
        Rig rig;
        rig.autoAck = true;
        int32_t lastSerial = 0;
        rig.onFrame = [&] {
            const Tick t = TakeFrame(rig.engine);
            EXPECT_GT(t.serial, lastSerial);
            EXPECT_EQ(t.shown, t.serial);
            lastSerial = t.serial;
        };
        rig.Arm(c.fps);
        rig.engine.GameAppears("Rate", 64, 48);
        rig.Take();
        int codes = 0;
        for (int i = 0; i < c.steps; ++i) {
            rig.Advance(c.stepMs);
            for (WPARAM code : rig.Take()) {
                ASSERT_EQ(code, kFrame);
                ++codes;
            }
        }
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(lastSerial, c.frames);
    }

    // A changed rate counts from the change.
    Rig rig;
    rig.autoAck = true;
    rig.Arm(10);
    rig.engine.GameAppears("Rate", 64, 48);
    rig.Take();
    rig.Advance(50);
    rig.engine.EngineSetFps(20);
    rig.Advance(49);
    EXPECT_EQ(rig.Take(), Codes{});
    rig.Advance(1);
    EXPECT_EQ(rig.Take(), Codes{kFrame});
}

TEST(SyntheticEngineProtocolTest, NotificationsGoToTheAttachedWindowOnly)
{
    Rig rig;
    rig.Arm();
    rig.engine.GameAppears("G", 64, 48);
    EXPECT_EQ(rig.Take(), Codes{kFound});
    EXPECT_TRUE(rig.engine.NotifyOutstanding());

    // A window that is gone takes nothing, and nothing stays outstanding.
    plat::SyntheticEngine lone;
    const plat::HWND gone = plat::CreateWindowHandle("Gone", [](plat::HWND, plat::UINT, plat::WPARAM, plat::LPARAM) {
        return plat::LRESULT(0);
    });
    plat::DestroyWindowHandle(gone);
    lone.EngineAttachWindow(gone);
    lone.EngineSetCapture(1, 10, 24, 1, 100, 320, 6, 1);
    lone.GameAppears("G", 64, 48);
    EXPECT_FALSE(lone.NotifyOutstanding());
    lone.EngineShutdown();
}

// A capture armed before the main window takes the engine (a Start right
// after the window shows): the game it found meanwhile is told at the attach,
// so the capture does not wait for ever.
TEST(SyntheticEngineProtocolTest, AGameFoundBeforeTheWindowIsAttachedIsToldAtTheAttach)
{
    Rig rig;
    rig.engine.EngineAttachWindow(0);
    rig.Arm();
    rig.engine.GameAppears("G", 64, 48);
    EXPECT_EQ(rig.Take(), Codes{});
    rig.engine.EngineAttachWindow(rig.window);
    EXPECT_EQ(rig.Take(), Codes{kFound});
    char name[8] = {};
    rig.engine.EngineGetGameName(name, sizeof name);
    EXPECT_STREQ(name, "G");
    rig.engine.EngineAckNotify();
    // Attached again later, nothing more is told.
    rig.engine.EngineAttachWindow(rig.window);
    rig.Advance(50);
    for (const WPARAM code : rig.Take())
        EXPECT_EQ(code, kFrame);

    // Disarmed in between: nothing is told at the attach.
    Rig other;
    other.engine.EngineAttachWindow(0);
    other.Arm();
    other.engine.GameAppears("G", 64, 48);
    other.Disarm();
    other.engine.EngineAttachWindow(other.window);
    EXPECT_EQ(other.Take(), Codes{});
}

TEST(SyntheticEngineProtocolTest, GameNameFitsTheBuffer)
{
    const std::string longName(300, 'x');
    const std::string accents = std::string(258, 'a') + "\xC3\xA9"; // é across the cut
    struct Case {
        std::string name;
        size_t size;
        std::string expect;
    } cases[] = {
        {"  Gears  ", 260, "  Gears  "}, // the caller trims
        {longName, 260, std::string(259, 'x')},
        {accents, 260, std::string(258, 'a')},
        {"Gears", 3, "Ge"},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.Arm();
        rig.engine.GameAppears(c.name, 64, 48);
        ASSERT_EQ(rig.Take(), Codes{kFound});
        std::vector<char> buf(c.size, '#');
        rig.engine.EngineGetGameName(buf.data(), buf.size());
        EXPECT_EQ(std::string(buf.data()), c.expect);
    }
    // After code 1 the name is gone.
    Rig rig;
    rig.autoAck = true;
    rig.Arm();
    rig.engine.GameAppears("Gears", 64, 48);
    rig.Take();
    EXPECT_EQ(plat::EngineGameName(rig.engine), "Gears");
    rig.engine.GameLeaves();
    rig.Take();
    EXPECT_EQ(plat::EngineGameName(rig.engine), "");
}

// ---- buffers ----------------------------------------------------------------

TEST(SyntheticEngineBufferTest, FormatsFollowTheArming)
{
    // topDown: the engine is set to deliver top-down frames where it can
    // (full depth at the game's own size); wantH is then negative.
    struct Case {
        int32_t bits, byPercent, percent, width, gameW, gameH;
        int32_t wantW, wantH, wantBits;
        bool topDown = false;
    } cases[] = {
        {24, 1, 100, 320, 640, 480, 640, 480, 24},
        {32, 1, 50, 320, 640, 480, 320, 240, 32},
        {16, 1, 75, 320, 1280, 720, 960, 540, 16},
        {8, 0, 100, 320, 1280, 720, 320, 180, 8},
        {24, 0, 100, 333, 801, 601, 332, 248, 24}, // rounded down to even
        {12, 1, 100, 320, 64, 48, 64, 48, 24},      // odd depths become 24
        {32, 1, 100, 320, 640, 480, 640, -480, 32, true},
        {32, 0, 100, 640, 640, 480, 640, -480, 32, true},
        {32, 1, 50, 320, 640, 480, 320, 240, 32, true},  // scaled
        {32, 1, 100, 320, 641, 480, 640, 480, 32, true}, // rounded down to even: scaled
        {24, 1, 100, 320, 640, 480, 640, 480, 24, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits " << c.gameW << "x" << c.gameH << " top-down " << c.topDown);
        Rig rig;
        rig.autoAck = true;
        rig.engine.SetTopDownFrames(c.topDown);
        rig.engine.EngineSetCapture(1, 10, c.bits, c.byPercent, c.percent, c.width, 6, 1);
        const uint8_t* info = nullptr;
        uint8_t* bits = nullptr;
        rig.engine.EngineGetFrameBits(0, info, bits);
        EXPECT_EQ(info, nullptr) << "no format before a game";
        rig.engine.GameAppears("G", c.gameW, c.gameH);
        rig.Take();
        std::unique_ptr<plat::EngineFrameBuffer> a, b;
        rig.engine.EngineCreateFrameBuffers(a, b);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->Index(), 0);
        EXPECT_EQ(b->Index(), 1);
        for (int32_t i = 0; i < 2; ++i) {
            rig.engine.EngineGetFrameBits(i, info, bits);
            ASSERT_NE(info, nullptr);
            const Header h = ReadHeader(info);
            EXPECT_EQ(h.width, c.wantW);
            EXPECT_EQ(h.height, c.wantH);
            EXPECT_EQ(h.bits, c.wantBits);
            EXPECT_EQ(h.compression, 0u);
            const uint32_t row = (uint32_t(c.wantW) * uint32_t(c.wantBits) + 31) / 32 * 4;
            EXPECT_EQ(h.sizeImage, row * uint32_t(std::abs(c.wantH)));
            EXPECT_EQ(h.clrUsed, c.wantBits == 8 ? 256u : 0u);
        }
        rig.Advance(100);
        rig.Take();
        const Tick t = TakeFrame(rig.engine);
        EXPECT_EQ(t.serial, 1);
        EXPECT_EQ(t.shown, 1) << "the serial reads back at this depth";
        EXPECT_EQ(t.size, int32_t((uint32_t(c.wantW) * uint32_t(c.wantBits) + 31) / 32 * 4 * uint32_t(std::abs(c.wantH))));
    }
}

TEST(SyntheticEngineBufferTest, NoFormatMeansNoInfoAndNoBuffers)
{
    Rig rig;
    rig.autoAck = true;
    rig.Arm();
    rig.engine.SetFormatReady(false);
    rig.engine.GameAppears("G", 64, 48);
    EXPECT_EQ(rig.Take(), Codes{kFound});
    std::unique_ptr<plat::EngineFrameBuffer> a = std::make_unique<plat::EngineFrameBuffer>(7), b;
    rig.engine.EngineCreateFrameBuffers(a, b);
    EXPECT_FALSE(a || b);
    const uint8_t* info = reinterpret_cast<const uint8_t*>(1);
    uint8_t* bits = nullptr;
    rig.engine.EngineGetFrameBits(0, info, bits);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(rig.engine.DeliverFrame(), 0);
}

TEST(SyntheticEngineBufferTest, FirstTickBeforeAnyFrameGetsABlankBuffer)
{
    Rig rig;
    rig.autoAck = true;
    rig.Arm();
    rig.engine.GameAppears("G", 64, 48);
    rig.Take();
    const Tick t = TakeFrame(rig.engine);
    EXPECT_EQ(t.buffer, 0);
    EXPECT_EQ(t.serial, 0);
    EXPECT_EQ(t.shown, 0) << "black";
}

// The code 2 of a large game goes out at once: its blank buffers read as zero
// without being cleared page by page (at 4096 x 4096 in the codec mode that
// would be over 250 MB written, and seconds on a loaded machine, between the
// game's appearance and the start of the file).
TEST(SyntheticEngineBufferTest, BlankBuffersOfALargeFormatCostNoMemoryUntilWritten)
{
    for (const bool coded : {false, true}) {
        SCOPED_TRACE(coded ? "codec mode" : "plain");
        Rig rig;
        rig.autoAck = true;
        rig.engine.EngineSetCodecMode(coded ? 1 : 0, plat::ENGINE_TQMX_YUV);
        rig.Arm(10, 32);
        const long before = testsupport::ResidentMb();
        rig.engine.GameAppears("G", 4096, 4096);
        rig.Take();
        EXPECT_LT(testsupport::ResidentMb() - before, 32) << "MB made resident by the new format";
        for (int32_t buffer : {0, 1}) {
            const uint8_t* info = nullptr;
            uint8_t* bits = nullptr;
            rig.engine.EngineGetFrameBits(buffer, info, bits);
            ASSERT_NE(bits, nullptr);
            const size_t size = size_t(4096) * 4096 * 4;
            // Reads as black: first, middle and last bytes of the picture.
            EXPECT_EQ(bits[0] | bits[size / 2] | bits[size - 1], 0);
        }
    }
}

// A capture side that takes each frame as it comes needs two buffers, the
// one it holds and the one being written: the others are never written (not
// resident), however long it records. One that falls behind gets them all.
TEST(SyntheticEngineBufferTest, ACaptureSideThatKeepsUpLeavesTheSpareBuffersUnwritten)
{
    auto codecs = plat::CreateAvVideoCodecs();
    for (const bool coded : {false, true}) {
        SCOPED_TRACE(coded ? "codec mode" : "plain");
        Rig rig(codecs.get());
        rig.autoAck = true;
        rig.engine.SetAutoFrames(false);
        rig.engine.SetTopDownFrames(true);
        rig.engine.EngineSetCodecMode(coded ? 1 : 0, plat::ENGINE_TQMX_YUV);
        rig.Arm(10, 32);
        rig.engine.GameAppears("G", 64, 48);
        rig.Take();
        std::set<int32_t> buffers;
        for (int i = 0; i < 12; ++i) {
            ASSERT_GT(rig.engine.DeliverFrame(), 0);
            const Tick t = TakeFrame(rig.engine);
            EXPECT_EQ(t.serial, i + 1);
            buffers.insert(t.buffer);
        }
        EXPECT_EQ(buffers.size(), 2u);
        EXPECT_EQ(rig.engine.BuffersWritten(), 2);
        for (int i = 0; i < 4; ++i)
            rig.engine.DeliverFrame(); // nobody takes them
        EXPECT_EQ(rig.engine.BuffersWritten(), 4);
    }
}

TEST(SyntheticEngineBufferTest, TheHeldBufferIsNeverWritten)
{
    Rig rig;
    rig.engine.SetAutoFrames(false);
    rig.autoAck = true;
    rig.Arm();
    rig.engine.GameAppears("G", 64, 48);
    rig.Take();
    ASSERT_EQ(rig.engine.DeliverFrame(), 1);

    int32_t held = -1, serial = -1, size = 0;
    rig.engine.EngineQueryFrame(held, serial, size);
    ASSERT_EQ(serial, 1);
    const uint8_t* info = nullptr;
    uint8_t* bits = nullptr;
    rig.engine.EngineGetFrameBits(held, info, bits);
    const std::vector<uint8_t> before(bits, bits + size);
    // Frames go on arriving while the capture side works on its buffer: the
    // other buffers keep them, and with all of them full the oldest untaken
    // one gives way, never the held one.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rig.engine.DeliverFrame(), 2 + i);
    EXPECT_EQ(std::vector<uint8_t>(bits, bits + size), before);
    EXPECT_EQ(plat::SyntheticEngine::ReadFrameSerial(info, bits), 1);
    rig.engine.EngineReleaseFrame(held);

    // The kept frames, the newest three, in the order they were made, none
    // in the held buffer.
    Tick next;
    for (int32_t serial = 4; serial <= 6; ++serial) {
        next = TakeFrame(rig.engine);
        EXPECT_NE(next.buffer, held);
        EXPECT_EQ(next.serial, serial);
        EXPECT_EQ(next.shown, serial);
    }
    // Nothing new: the same buffer and serial again.
    const Tick same = TakeFrame(rig.engine);
    EXPECT_EQ(same.buffer, next.buffer);
    EXPECT_EQ(same.serial, next.serial);
    // Alternating buffers when each frame is taken.
    int32_t last = same.buffer;
    for (int i = 0; i < 4; ++i) {
        rig.engine.DeliverFrame();
        const Tick t = TakeFrame(rig.engine);
        EXPECT_NE(t.buffer, last);
        EXPECT_EQ(t.shown, t.serial);
        last = t.buffer;
    }
}

TEST(SyntheticEngineBufferTest, FormatChangeSparesTheHeldBufferUntilItsRelease)
{
    Rig rig;
    rig.engine.SetAutoFrames(false);
    rig.autoAck = true;
    rig.Arm();
    rig.engine.GameAppears("G", 64, 48);
    rig.Take();
    rig.engine.DeliverFrame();
    EXPECT_EQ(rig.Take(), Codes{kFrame});
    int32_t held = -1, serial = -1, size = 0;
    rig.engine.EngineQueryFrame(held, serial, size);
    const uint8_t* info = nullptr;
    uint8_t* bits = nullptr;
    rig.engine.EngineGetFrameBits(held, info, bits);
    const std::vector<uint8_t> before(bits, bits + size);

    rig.engine.ChangeGameSize(128, 96);
    EXPECT_EQ(rig.Take(), Codes{kFound});
    // Still the old frame, its old header, in the same memory.
    const uint8_t* info2 = nullptr;
    uint8_t* bits2 = nullptr;
    rig.engine.EngineGetFrameBits(held, info2, bits2);
    EXPECT_EQ(info2, info);
    EXPECT_EQ(ReadHeader(info).width, 64);
    EXPECT_EQ(std::vector<uint8_t>(bits, bits + size), before);
    // The other buffer has the new format already.
    rig.engine.EngineGetFrameBits(1 - held, info2, bits2);
    EXPECT_EQ(ReadHeader(info2).width, 128);
    rig.engine.EngineReleaseFrame(held);
    rig.engine.EngineGetFrameBits(held, info2, bits2);
    EXPECT_EQ(ReadHeader(info2).width, 128);

    rig.engine.DeliverFrame();
    const Tick t = TakeFrame(rig.engine);
    EXPECT_EQ(t.shown, t.serial);
    EXPECT_EQ(t.size, 128 * 3 * 96);
}

TEST(SyntheticEngineBufferTest, TheFrameOfAnOutstandingTickSurvivesAFormatChange)
{
    Rig rig;
    rig.engine.SetAutoFrames(false);
    rig.Arm();
    rig.engine.GameAppears("G", 64, 48);
    ASSERT_EQ(rig.Take(), Codes{kFound});
    rig.engine.EngineAckNotify();
    ASSERT_EQ(rig.engine.DeliverFrame(), 1);
    ASSERT_EQ(rig.Take(), Codes{kFrame});

    // The size changes before the capture side came to its tick.
    rig.engine.ChangeGameSize(128, 96);
    EXPECT_EQ(rig.Take(), Codes{});
    EXPECT_EQ(rig.engine.DeliverFrame(), 0) << "frames of the new size wait for their code 2";
    const Tick t = TakeFrame(rig.engine);
    EXPECT_EQ(t.serial, 1);
    EXPECT_EQ(t.shown, 1) << "the ending file gets its last frame, not a blank";
    rig.engine.EngineAckNotify();
    ASSERT_EQ(rig.Take(), Codes{kFound});
    const uint8_t* info = nullptr;
    uint8_t* bits = nullptr;
    rig.engine.EngineGetFrameBits(0, info, bits);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(ReadHeader(info).width, 128);
    rig.engine.EngineAckNotify();
    ASSERT_EQ(rig.engine.DeliverFrame(), 2);
    const Tick n = TakeFrame(rig.engine);
    EXPECT_EQ(n.shown, 2);
    EXPECT_EQ(n.size, 128 * 3 * 96);
}

// Frames still waiting when a new file begins belong to the old one: after
// the code 2 no code 3 comes until the new format has a frame.
TEST(SyntheticEngineBufferTest, UntakenFramesEndWithTheirFile)
{
    Rig rig;
    rig.engine.SetAutoFrames(false);
    rig.Arm();
    rig.engine.GameAppears("G", 64, 48);
    ASSERT_EQ(rig.Take(), Codes{kFound});
    rig.engine.EngineAckNotify();
    ASSERT_EQ(rig.engine.DeliverFrame(), 1);
    ASSERT_EQ(rig.engine.DeliverFrame(), 2);
    ASSERT_EQ(rig.Take(), Codes{kFrame});

    rig.engine.ChangeGameSize(128, 96);
    const Tick t = TakeFrame(rig.engine);
    EXPECT_EQ(t.serial, 1);
    rig.engine.EngineAckNotify();
    ASSERT_EQ(rig.Take(), Codes{kFound});
    rig.engine.EngineAckNotify();
    EXPECT_EQ(rig.Take(), Codes{}) << "no tick of a blank buffer opens the new file";
    const Tick blank = TakeFrame(rig.engine);
    EXPECT_EQ(blank.serial, 0);
    EXPECT_EQ(blank.size, 128 * 3 * 96);
    const int32_t next = rig.engine.DeliverFrame();
    ASSERT_GT(next, 0);
    EXPECT_EQ(rig.Take(), Codes{kFrame});
    const Tick n = TakeFrame(rig.engine);
    EXPECT_EQ(n.serial, next);
    EXPECT_EQ(n.shown, next);
}

// The capture side stops taking frames for a while (a pause, or a code 3
// that finds it inside a tick) until every buffer holds an untaken frame;
// once it takes frames again they keep coming: the waiting ones in order,
// then the new ones, with no tick missing.
TEST(SyntheticEngineBufferTest, FramesKeepComingAfterTheCaptureSideStopsTakingThem)
{
    struct Case {
        const char* name;
        bool enginePaused;  // the engine is paused as well, as by the pause command
        bool pauseFirst;    // the engine's pause comes before the buffers fill
        size_t resumed;     // frames taken by the first frame after it
    } cases[] = {
        // The new frame takes the oldest one's place.
        {"pause and resume", true, false, 4},
        {"paused before the buffers fill", true, true, 1},
        // The new frame takes the oldest one's place.
        {"ticks skipped without a pause", false, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.autoAck = true;
        bool taking = true;
        std::vector<int32_t> serials;
        rig.onFrame = [&] {
            if (!taking)
                return; // acknowledged unread, as a paused capture does
            const Tick t = TakeFrame(rig.engine);
            EXPECT_EQ(t.shown, t.serial);
            if (t.serial > 0 && (serials.empty() || t.serial != serials.back()))
                serials.push_back(t.serial);
        };
        rig.Arm(10);
        rig.engine.GameAppears("G", 64, 48);
        rig.Take();
        rig.Advance(300);
        rig.Take();
        ASSERT_EQ(serials, (std::vector<int32_t>{1, 2, 3}));

        taking = false;
        if (c.enginePaused && c.pauseFirst) {
            rig.Advance(50);
            rig.engine.EngineSetPaused(1);
        }
        rig.Advance(1000);
        rig.Take();
        if (c.enginePaused && !c.pauseFirst)
            rig.engine.EngineSetPaused(1);
        rig.Advance(2000);
        rig.Take();
        taking = true;
        if (c.enginePaused)
            rig.engine.EngineSetPaused(0);
        rig.Take();

        // By the next frame the waiting ones are taken, in order, and it too:
        // the ticks after the stop neither stay away nor skip a kept frame.
        rig.Advance(100);
        rig.Take();
        const size_t before = serials.size();
        const int32_t waited = rig.engine.LastSerial();
        ASSERT_EQ(serials.size(), 3u + c.resumed) << "ticks after the capture side took frames again";
        EXPECT_EQ(serials.back(), waited);
        // Then every frame as it is made, for ten frame periods.
        for (int i = 0; i < 10; ++i) {
            rig.Advance(100);
            rig.Take();
        }
        ASSERT_EQ(serials.size(), before + 10u);
        for (size_t i = 1; i < serials.size(); ++i)
            EXPECT_LT(serials[i - 1], serials[i]) << "at " << i;
        for (size_t i = before; i < serials.size(); ++i)
            EXPECT_EQ(serials[i], waited + int32_t(i - before) + 1) << "at " << i;
        EXPECT_EQ(serials.back(), rig.engine.LastSerial());
    }
}

// Ticks that come late get every frame made meanwhile, oldest first, with the
// time each was taken; beyond what the buffers hold they get the newest
// ones, and the next frame after them follows on.
TEST(SyntheticEngineBufferTest, LateTicksLoseNoFrameTheBuffersHold)
{
    struct Case {
        int late;        // frames made before the capture side comes
        int32_t taken;   // frames its ticks then get
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {10, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.late << " frames late");
        Rig rig;
        rig.autoAck = true;
        std::vector<Tick> ticks;
        std::vector<uint32_t> times;
        rig.onFrame = [&] {
            int32_t buffer = -1, serial = -1, size = -1;
            rig.engine.EngineQueryFrame(buffer, serial, size);
            times.push_back(rig.engine.EngineFrameTime(buffer));
            const uint8_t* info = nullptr;
            uint8_t* bits = nullptr;
            rig.engine.EngineGetFrameBits(buffer, info, bits);
            ticks.push_back({buffer, serial, size, plat::SyntheticEngine::ReadFrameSerial(info, bits)});
            rig.engine.EngineReleaseFrame(buffer);
        };
        rig.Arm(10);
        rig.engine.GameAppears("G", 64, 48);
        rig.Take();
        ASSERT_TRUE(ticks.empty());
        // A code 3 goes out at the first frame; its tick waits.
        for (int i = 0; i < c.late; ++i)
            rig.Advance(100);
        EXPECT_EQ(rig.Take(), Codes(size_t(c.taken), kFrame));
        ASSERT_EQ(ticks.size(), size_t(c.taken));
        const int32_t first = c.late - c.taken + 1;
        for (int32_t i = 0; i < c.taken; ++i) {
            EXPECT_EQ(ticks[size_t(i)].serial, first + i);
            EXPECT_EQ(ticks[size_t(i)].shown, first + i);
            if (i > 0) {
                EXPECT_EQ(times[size_t(i)] - times[size_t(i) - 1], 100u) << "frame " << i + 1;
            }
        }
        // On time again: the next frame follows at once.
        ticks.clear();
        rig.Advance(100);
        EXPECT_EQ(rig.Take(), Codes{kFrame});
        ASSERT_EQ(ticks.size(), 1u);
        EXPECT_EQ(ticks[0].serial, c.late + 1);
    }
}

// A producer on another thread and the capture side on this one: whatever
// buffer the capture side holds keeps its frame, byte for byte.
TEST(SyntheticEngineBufferTest, HandOverUnderLoad)
{
    plat::SyntheticEngine engine; // no window: frames only
    engine.SetAutoFrames(false);
    engine.EngineSetCapture(1, 60, 24, 1, 100, 320, 6, 1);
    engine.GameAppears("G", 320, 240);
    std::atomic<bool> stop{false};
    std::atomic<int> produced{0};
    std::thread producer([&] {
        while (!stop)
            if (engine.DeliverFrame() > 0)
                ++produced;
    });
    // Stops the producer also when an assertion leaves the test early.
    struct Joiner {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joiner()
        {
            stop = true;
            thread.join();
        }
    } joiner{stop, producer};
    const int checked =
        enginetest::CheckNewFrames(engine, 300, std::chrono::seconds(10), [&](const enginetest::HeldFrame& f) {
            const std::vector<uint8_t> copy(f.bits, f.bits + f.size);
            // Held until the producer has made a frame meanwhile (a busy
            // machine may not run it within a fixed time).
            const int before = produced.load();
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (produced.load() == before && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            ASSERT_EQ(plat::SyntheticEngine::ReadFrameSerial(f.info, f.bits), f.serial);
            ASSERT_TRUE(std::memcmp(copy.data(), f.bits, copy.size()) == 0) << "buffer written while held";
        });
    EXPECT_GE(checked, 50); // slow builds (sanitizers) get through fewer in the time
    EXPECT_GT(produced.load(), checked);
}

// ---- the codec mode -------------------------------------------------------

TEST(SyntheticEngineCodecTest, TqmxFramesDecodeToTheFrameThatWasMade)
{
    auto codecs = plat::CreateAvVideoCodecs();
    for (int32_t mode : {plat::ENGINE_TQMX_YUV, plat::ENGINE_TQMX_RGB}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        Rig rig(codecs.get());
        rig.engine.SetAutoFrames(false);
        rig.autoAck = true;
        rig.engine.EngineSetCodecMode(1, mode);
        rig.Arm(30, 24);
        rig.engine.GameAppears("G", 256, 128);
        rig.Take();
        ASSERT_EQ(rig.engine.DeliverFrame(), 1);
        int32_t buffer = -1, serial = -1, size = 0;
        rig.engine.EngineQueryFrame(buffer, serial, size);
        const uint8_t* info = nullptr;
        uint8_t* bits = nullptr;
        rig.engine.EngineGetFrameBits(buffer, info, bits);
        ASSERT_NE(info, nullptr);
        const Header h = ReadHeader(info);
        EXPECT_EQ(h.compression, plat::MakeFourCC("TQMX"));
        EXPECT_EQ(h.bits, 32);
        EXPECT_EQ(h.width, 256);
        EXPECT_EQ(h.height, 128);
        ASSERT_GT(size, 0);
        EXPECT_LT(uint32_t(size), h.sizeImage) << "the pattern compresses";

        // The capture side's stream format: the 40 bytes with TQMX.
        std::vector<uint8_t> inFormat(info, info + 40);
        const std::vector<uint8_t> outFormat = enginetest::DecodedFormat(256, 128);
        auto dec = codecs->Open(plat::kVideoCodecType, plat::MakeFourCC("TQMX"), plat::CodecMode::Decompress);
        ASSERT_TRUE(dec);
        ASSERT_EQ(dec->DecompressBegin(inFormat, outFormat), plat::ICERR_OK);
        std::vector<uint8_t> picture(256 * 128 * 4);
        ASSERT_EQ(dec->Decompress(0, inFormat, plat::ConstBytes(bits, size_t(size)), outFormat, picture),
                  plat::ICERR_OK);
        EXPECT_EQ(plat::SyntheticEngine::ReadFrameSerial(outFormat.data(), picture.data()), 1);
        rig.engine.EngineReleaseFrame(buffer);
    }
}

// ---- what the capture side handed over -------------------------------------

TEST(SyntheticEngineSettingsTest, KeepsWhatWasSetAndLogsTheCalls)
{
    Rig rig;
    plat::SyntheticEngine& e = rig.engine;
    e.ClearCallLog();
    e.EngineClearHotKeys();
    e.EngineAddHotKey(0x74, 0, 0xC001);
    e.EngineAddHotKey(0x73, plat::ENGINE_MOD_SHIFT, 0xC002);
    e.EngineSetOsd(2, 10, 20);
    e.EngineSetCodecMode(1, 102);
    e.EngineSetCursorFlag(true);
    std::vector<uint8_t> logo(2 * 2 * 4, 0x80);
    e.EngineSetLogo(32, 2, 2, logo.data(), 60, false, true, false);
    logo.assign(logo.size(), 0); // the engine kept its own copy
    e.EngineSetCapture(1, 30, 16, 0, 100, 640, 6, 1);
    e.EngineSetFps(90);
    const plat::EngineSettings s = e.Settings();
    EXPECT_EQ(s.hotKeys, (std::vector<plat::EngineHotKey>{{0x74, 0, 0xC001}, {0x73, 4, 0xC002}}));
    EXPECT_EQ(s.osdCorner, 2);
    EXPECT_EQ(s.codecMode, 102);
    EXPECT_TRUE(s.cursor);
    EXPECT_EQ(s.logoPixels, std::vector<uint8_t>(16, 0x80));
    EXPECT_EQ(s.logoOpacity, 60);
    EXPECT_EQ(s.arming, (plat::EngineArming{1, 30, 16, 0, 100, 640, 6, 1}));
    EXPECT_EQ(s.fps, 60) << "rates are kept within 1..60";
    const std::vector<std::string> log = e.CallLog();
    ASSERT_EQ(log.size(), 9u);
    EXPECT_EQ(log[2], "EngineAddHotKey(115,4,49154)");
    EXPECT_EQ(log[6], "EngineSetLogo(32,2,2,pixels,60,0,1,0)");
    EXPECT_EQ(log[7], "EngineSetCapture(1,30,16,0,100,640,6,1)");
    EXPECT_EQ(log[8], "EngineSetFps(90)");

    e.EngineClearHotKeys();
    EXPECT_TRUE(e.Settings().hotKeys.empty());
    rig.Disarm();
    EXPECT_FALSE(e.Armed());
    EXPECT_EQ(e.Settings().arming, plat::EngineArming{});
}

} // namespace
