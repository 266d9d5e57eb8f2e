// The per-second rules of a coder fed only the pictures a game drew: a model
// coder (bits = the picture's complexity / quantiser) on explicit times.
#include "platform/coding/CoderPace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using plat::coding::CoderPace;
using plat::coding::PaceRules;

struct PacedRun {
    double bitsPerSecond = 0;
    int64_t longestKeyGapMs = 0;
    int pictures = 0; // coded
    int leftOut = 0;
};

// Pictures at the slot numbers `slots` gives, each of complexity
// `complexity(n)` (bits at quantiser 1); key pictures cost three times more.
template <class Slots, class Complexity>
PacedRun Drive(const PaceRules& rules, int64_t seconds, Slots nextSlot, Complexity complexity)
{
    CoderPace pace(rules);
    PacedRun run;
    int64_t lastKey = -1, lastMs = 0;
    for (int64_t slot = 0; slot * 1000 < seconds * rules.framesPerSecond * 1000; slot = nextSlot(slot)) {
        const int64_t ms = slot * 1000 / rules.framesPerSecond;
        const auto plan = pace.Plan(ms);
        if (plan.leftOut) {
            EXPECT_FALSE(plan.key) << "at " << ms << " ms";
            ++run.leftOut;
            continue;
        }
        EXPECT_GE(plan.quantiser, rules.minQuantiser);
        EXPECT_LE(plan.quantiser, rules.maxQuantiser);
        const double bits = complexity(run.pictures) * (plan.key ? 3 : 1) / plan.quantiser;
        pace.Coded(int64_t(bits / 8), plan.key);
        if (plan.key) {
            if (lastKey >= 0)
                run.longestKeyGapMs = std::max(run.longestKeyGapMs, ms - lastKey);
            lastKey = ms;
        }
        lastMs = ms;
        ++run.pictures;
    }
    run.longestKeyGapMs = std::max(run.longestKeyGapMs, lastMs - lastKey);
    run.bitsPerSecond = pace.SpentBits() / double(seconds);
    return run;
}

struct GameCase {
    const char* name;
    int slotsPerPicture; // 0: uneven, 1 to 7 slots apart
    double complexity;   // bits of a picture at quantiser 1
    // What the pictures cost at the coarsest quantiser, key frames and all,
    // against the rate: less, about as much (a few left out), or more.
    enum class Coarsest { Cheaper, AtTheRate, Costlier } coarsest;
};

class PacedGame : public ::testing::TestWithParam<GameCase> {};

// Whatever share of the slots the game fills, the stream carries the rate
// asked and key frames come at the interval asked, not pictures later.
// Pictures that cost more than the rate pays even at the coarsest quantiser
// are left out as often as it takes, key frames never; no other picture is.
TEST_P(PacedGame, CarriesTheRateAndKeyIntervalPerSecond)
{
    const GameCase c = GetParam();
    PaceRules rules;
    rules.bitsPerSecond = 5'000'000;
    rules.keyIntervalMs = 2000;
    rules.framesPerSecond = 30;
    rules.pixels = 1280 * 720;
    uint32_t seed = 12345;
    const auto next = [&](int64_t slot) {
        if (c.slotsPerPicture > 0)
            return slot + c.slotsPerPicture;
        seed = seed * 1103515245u + 12345u;
        return slot + 1 + int64_t(seed >> 16) % 7;
    };
    const auto complexity = [&](int n) { return c.complexity * (1 + 0.5 * ((n * 7) % 5) / 4.0); };
    const PacedRun run = Drive(rules, 20, next, complexity);
    EXPECT_NEAR(run.bitsPerSecond, 5e6, 0.1 * 5e6) << run.pictures << " pictures";
    // An uneven game may come up to one of its gaps late.
    const int64_t late = c.slotsPerPicture > 0 ? 0 : 7 * 1000 / 30;
    EXPECT_LE(run.longestKeyGapMs, 2000 + late);
    EXPECT_GE(run.longestKeyGapMs, 2000 - 7 * 1000 / 30);
    switch (c.coarsest) {
    case GameCase::Coarsest::Cheaper: EXPECT_EQ(run.leftOut, 0); break;
    case GameCase::Coarsest::AtTheRate: EXPECT_LE(run.leftOut, run.pictures / 20); break;
    case GameCase::Coarsest::Costlier: EXPECT_GT(run.leftOut, 0); break;
    }
}

INSTANTIATE_TEST_SUITE_P(Games, PacedGame,
                         ::testing::Values(GameCase{"EverySlot", 1, 4e6, GameCase::Coarsest::AtTheRate},
                                           GameCase{"OneInThree", 3, 4e6, GameCase::Coarsest::Cheaper},
                                           GameCase{"OneInSix", 6, 1e7, GameCase::Coarsest::Cheaper},
                                           GameCase{"Uneven", 0, 4e6, GameCase::Coarsest::Cheaper},
                                           // 10 pictures a second of about 700 kbit at the coarsest
                                           // quantiser, where 5 Mbit/s pays for 500.
                                           GameCase{"CostlierThanTheRate", 3, 2.2e7, GameCase::Coarsest::Costlier},
                                           GameCase{"UnevenCostlierThanTheRate", 0, 3e7, GameCase::Coarsest::Costlier}),
                         [](const ::testing::TestParamInfo<GameCase>& i) { return std::string(i.param.name); });

// Cheap pictures take the finest quantiser and save at most a second's
// worth: a busy spell after a calm one is not paid a rate far above the one
// asked.
TEST(CoderPace, SavingsOfACalmSpellAreBounded)
{
    PaceRules rules;
    rules.bitsPerSecond = 1'000'000;
    rules.framesPerSecond = 30;
    rules.pixels = 320 * 240;
    CoderPace pace(rules);
    int n = 0;
    for (; n < 300; ++n) {
        const auto plan = pace.Plan(n * 1000 / 30);
        if (n > 5) {
            EXPECT_EQ(plan.quantiser, rules.minQuantiser) << "picture " << n;
        }
        pace.Coded(100, plan.key);
    }
    const double calm = pace.SpentBits();
    for (; n < 360; ++n) {
        const auto plan = pace.Plan(n * 1000 / 30);
        pace.Coded(int64_t(4e5 / plan.quantiser / 8), plan.key);
    }
    const double busy = pace.SpentBits() - calm;
    EXPECT_LE(busy, 1.6 * 2 * 1e6);
    EXPECT_GE(busy, 1.0 * 2 * 1e6);
}

TEST(CoderPace, KeyFramesByTime)
{
    PaceRules rules;
    rules.keyIntervalMs = 2000;
    rules.framesPerSecond = 30;
    CoderPace pace(rules);
    std::vector<int64_t> keys;
    for (int64_t ms = 0; ms <= 6000; ms += 100) {
        const auto plan = pace.Plan(ms, ms == 5500);
        // The coder made a key frame by itself at 1000 ms: the interval
        // starts again from there.
        const bool key = plan.key || ms == 1000;
        if (key)
            keys.push_back(ms);
        pace.Coded(key ? 1000 : 100, key);
        EXPECT_EQ(plan.quantiser, 0); // no budget: the coder keeps its own
    }
    EXPECT_EQ(keys, (std::vector<int64_t>{0, 1000, 3000, 5000, 5500}));
    // A long stall: the first picture after it is key.
    EXPECT_TRUE(pace.Plan(9000).key);
}

TEST(CoderPace, PictureFitsItsLimit)
{
    PaceRules rules;
    rules.bitsPerSecond = 50'000'000;
    rules.framesPerSecond = 10;
    rules.pixels = 1920 * 1080;
    rules.maxPictureBits = 8 * 65000;
    CoderPace pace(rules);
    for (int n = 0; n < 50; ++n) {
        const auto plan = pace.Plan(n * 100);
        const double bits = 1e7 / plan.quantiser;
        if (n >= 3) { // once the first pictures told what they cost
            EXPECT_LE(bits, rules.maxPictureBits * 1.01) << "picture " << n;
        }
        pace.Coded(int64_t(bits / 8), plan.key);
    }
}

} // namespace
