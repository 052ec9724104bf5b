#include "IconShapes.h"

#include <cmath>

namespace DataBuilder
{
namespace
{
constexpr float PI = 3.14159265f;

bool InDisc(float u, float v, float cu, float cv, float radius)
{
    return (u - cu) * (u - cu) + (v - cv) * (v - cv) <= radius * radius;
}

// Within half width of the segment from (u0, v0) to (u1, v1).
bool OnSegment(float u, float v, float u0, float v0, float u1, float v1, float half)
{
    const float du = u1 - u0, dv = v1 - v0;
    float t = ((u - u0) * du + (v - v0) * dv) / (du * du + dv * dv);
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return InDisc(u, v, u0 + t * du, v0 + t * dv, half);
}

// Flames: a core and eight rays.
bool Burst(float u, float v)
{
    const float r = std::sqrt(u * u + v * v);
    return r < 0.32f || (r < 0.85f && std::cos(8.0f * std::atan2(v, u)) > 0.55f - 0.4f * r);
}

// Three crossing strokes, each with a fork near its ends.
bool Snowflake(float u, float v)
{
    for (int i = 0; i < 3; ++i)
    {
        const float angle = PI / 3.0f * static_cast<float>(i);
        const float cu = std::cos(angle), cv = std::sin(angle);
        if (OnSegment(u, v, -0.8f * cu, -0.8f * cv, 0.8f * cu, 0.8f * cv, 0.08f))
            return true;
        for (const float end : {-0.55f, 0.55f})  // a small V across the stroke
        {
            const float pu = end * cu, pv = end * cv;
            const float tip = end > 0 ? 0.8f : -0.8f;
            for (const float side : {-1.0f, 1.0f})
                if (OnSegment(u, v, pu - side * 0.2f * cv, pv + side * 0.2f * cu, tip * cu, tip * cv, 0.06f))
                    return true;
        }
    }
    return false;
}

// Stones falling in slanted rows.
bool Rain(float u, float v)
{
    const float stones[][2] = {{-0.55f, -0.6f}, {0.05f, -0.7f}, {0.6f, -0.45f}, {-0.3f, -0.05f},
                               {0.3f, 0.1f}, {-0.6f, 0.55f}, {0.0f, 0.6f}, {0.6f, 0.65f}};
    for (const auto& stone : stones)
        if (InDisc(u, v, stone[0], stone[1], 0.17f) || OnSegment(u, v, stone[0] - 0.12f, stone[1] - 0.3f,
                                                                   stone[0] - 0.02f, stone[1] - 0.05f, 0.035f))
            return true;
    return false;
}

// A heater shield with its boss left open.
bool Shield(float u, float v)
{
    const bool outline = std::fabs(u) < 0.62f && v > -0.75f && (v < 0.05f || std::fabs(u) < 0.62f * (0.85f - v) / 0.8f);
    return outline && !InDisc(u, v, 0.0f, -0.2f, 0.16f);
}

// A pole with a swallow-tailed flag.
bool Banner(float u, float v)
{
    if (std::fabs(u + 0.55f) < 0.07f && std::fabs(v) < 0.85f)
        return true;
    const bool flag = u > -0.5f && u < 0.65f && v > -0.8f && v < -0.05f;
    const float notch = 0.65f - (0.375f - std::fabs(v + 0.425f)) * 0.9f;
    return flag && u < notch;
}

// A coil drawn in towards its centre.
bool Spiral(float u, float v)
{
    const float r = std::sqrt(u * u + v * v);
    if (r > 0.85f)
        return false;
    if (r < 0.14f)
        return true;
    const float turn = (std::atan2(v, u) + PI) / (2.0f * PI);  // 0 to 1 round the circle
    const float band = std::fmod(r - 0.3f * turn + 0.9f, 0.3f);
    return band < 0.12f;
}

// A haft with a blade that widens to a curved edge near its top.
bool Axe(float u, float v)
{
    if (std::fabs(u + 0.2f) < 0.09f && std::fabs(v) < 0.85f)
        return true;
    return u > -0.2f && std::fabs(v + 0.4f) < 0.15f + 0.45f * (u + 0.2f) && InDisc(u, v, -0.7f, -0.4f, 1.4f);
}

// Two chevrons pointing right.
bool Chevrons(float u, float v)
{
    for (const float at : {-0.45f, 0.2f})
        if (std::fabs(v) < 0.7f && std::fabs((u - at) + 0.8f * std::fabs(v) - 0.3f) < 0.14f)
            return true;
    return false;
}

// A keep with its battlements.
bool Tower(float u, float v)
{
    if (std::fabs(u) >= 0.5f || v > 0.8f || v < -0.75f)
        return false;
    if (v > -0.35f)
        return !(std::fabs(u) < 0.14f && v > 0.35f);  // the door
    return static_cast<int>((u + 0.5f) / 0.2f) % 2 == 0;
}

// A head over a figure sitting cross-legged.
bool Seated(float u, float v)
{
    if (InDisc(u, v, 0.0f, -0.5f, 0.2f))
        return true;
    if (v > -0.22f && v < 0.5f && std::fabs(u) < (v + 0.28f) * 0.75f)
        return true;
    return v >= 0.5f && v < 0.72f && std::fabs(u) < 0.8f;
}

// A cut stone, its upper facet left open.
bool Gem(float u, float v)
{
    const bool stone = std::fabs(u) + std::fabs(v + 0.05f) * 0.8f < 0.72f;
    return stone && !(v < -0.2f && v > -0.32f && std::fabs(u) < 0.45f);
}

// A carved post with spread wings.
bool Totem(float u, float v)
{
    if (std::fabs(u) < 0.13f && v > -0.3f && v < 0.85f)
        return true;
    if (std::fabs(u) < 0.35f && v > -0.8f && v < -0.25f)
        return !(InDisc(u, v, -0.15f, -0.55f, 0.07f) || InDisc(u, v, 0.15f, -0.55f, 0.07f));  // the eyes
    return std::fabs(v + 0.08f) < 0.1f && std::fabs(u) < 0.75f;
}

// Three spikes standing on a bar.
bool Spikes(float u, float v)
{
    if (v >= 0.55f && v < 0.78f && std::fabs(u) < 0.85f)
        return true;
    for (const float at : {-0.52f, 0.0f, 0.52f})
        if (v > -0.7f && v < 0.55f && std::fabs(u - at) < 0.27f * (v + 0.7f) / 1.25f)
            return true;
    return false;
}

// A healer's cross.
bool Cross(float u, float v)
{
    return (std::fabs(u) < 0.22f && std::fabs(v) < 0.72f) || (std::fabs(v) < 0.22f && std::fabs(u) < 0.72f);
}

struct NamedShape
{
    const char* name;
    IconShape shape;
};

constexpr NamedShape SHAPES[] = {{"Burst", Burst}, {"Snowflake", Snowflake}, {"Rain", Rain}, {"Shield", Shield},
    {"Banner", Banner}, {"Spiral", Spiral}, {"Axe", Axe}, {"Chevrons", Chevrons}, {"Tower", Tower},
    {"Seated", Seated}, {"Gem", Gem}, {"Totem", Totem}, {"Spikes", Spikes}, {"Cross", Cross}};
}

IconShape FindIconShape(const std::string& name)
{
    for (const NamedShape& entry : SHAPES)
        if (name == entry.name)
            return entry.shape;
    return nullptr;
}
}
