#pragma once  // Src/Game/World/NodeRayHit.h

// The answer of a ray test against a level object: the distance is in units of the ray direction's length.
struct NodeRayHit
{
    bool hit = false;
    float distance = 0.0f;
};
