#pragma once  // Src/Game/World/CSunLight.h
#include <cstdint>

// The sun and sky of the world: where the sun stands for the daytime and the light colours the passes read. Owned by
// the world; main thread.
struct CSunLight
{
    // Sun placement: on a circle of 50 units around z, 50 units up; the angle in degrees.
    static constexpr float SUN_DISTANCE = 50.0f;

    CSunLight(float first, float second, float third);
    // The sun's position for the current angle.
    void Place();

    float unused = 0.0f;
    float angleDegrees = 0.0f;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float skyColor[3] = {0.0f, 0.0f, 1.0f};
    float sunColor[3] = {1.0f, 1.0f, 1.0f};
    float shadowColor[3] = {0.0f, 0.0f, 1.0f};
    float hazeColor[3] = {0.0f, 0.0f, 0.0f};
    float intensity = 0.0f;
    // Kept for the render passes; nothing of the world reads them.
    float creationValues[3] = {0.0f, 0.0f, 0.0f};
    std::int32_t cycle = 2592;
};
