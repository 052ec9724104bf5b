#include "World/CFowSoundFog.h"

#include "World/CFowInfo.h"

#include <gtest/gtest.h>

namespace
{
// The sound manager asks with a 3D position; the fog answers for its ground point, live from the reveal set.
TEST(CFowSoundFog, ASoundIsHiddenWhereNoRevealCircleCoversItsGroundPoint)
{
    CFowInfo fow;
    const CFowSoundFog fog(fow);
    const CFowInfo::Circle circle{10.0f, -5.0f, 3.0f};
    fow.SetCircles({&circle, 1});
    struct Case
    {
        Math::LocalVector3 position;
        bool hidden;
    };
    const Case cases[] = {
        {{10.0f, -5.0f, 40.0f}, false},  // the height plays no part
        {{12.0f, -5.0f, 0.0f}, false},
        {{13.0f, -5.0f, 0.0f}, true},  // on the rim: not strictly inside
        {{0.0f, 0.0f, 0.0f}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fog.IsHidden(c.position), c.hidden) << c.position.x << ", " << c.position.y;

    fow.SetCircles({});
    EXPECT_TRUE(fog.IsHidden({10.0f, -5.0f, 0.0f}));  // the circle went: hidden again
    fow.disabled = 1;
    EXPECT_FALSE(fog.IsHidden({0.0f, 0.0f, 0.0f}));
}
}
