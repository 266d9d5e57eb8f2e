/*
 * Checks that nested ScopedPlatform overrides replace only the slots they name and put the earlier
 * ones back when their scope ends.
 */
#include "platform/Platform.h"

#include <gtest/gtest.h>

namespace {

TEST(ScopedPlatform, OverridesOnlyTheGivenSlotsAndRestoresThemAfterwards)
{
    // Made-up addresses, only compared and never dereferenced.
    auto* a = reinterpret_cast<plat::IClock*>(0x10);
    auto* b = reinterpret_cast<plat::IRegistry*>(0x20);
    plat::Platform& p = plat::CurrentPlatform();
    const plat::Platform before = p;
    {
        plat::ScopedPlatform outer({.clock = a});
        {
            plat::ScopedPlatform inner({.registry = b});
            EXPECT_EQ(p.clock, a);
            EXPECT_EQ(p.registry, b);
        }
        EXPECT_EQ(p.clock, a);
        EXPECT_EQ(p.registry, before.registry);
    }
    EXPECT_EQ(p.clock, before.clock);
}

} // namespace
