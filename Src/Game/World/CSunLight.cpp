/*
 * Computes the sun's position from its angle: 0 degrees gives (0, 50, 50), 90 degrees about (-50,
 * 0, 50).
 */
#include "World/CSunLight.h"

#include <cmath>

CSunLight::CSunLight(float first, float second, float third) : creationValues{first, second, third}
{
    Place();
}

void CSunLight::Place()
{
    creationValues[0] = 30.0f;
    const float radians = angleDegrees * 0.01745329238474369f;
    position[0] = -SUN_DISTANCE * std::sin(radians);
    position[1] = SUN_DISTANCE * std::cos(radians);
    position[2] = SUN_DISTANCE;
}
