/*
 * Computes the easing curves and picks their form by mode. Ease selects the in, out or joined
 * form; these virtual forms call the class's Curve, mirrored where needed. The curves expect t
 * within 0 to 1 and do not clamp it.
 */
#include "QelGui/Updaters/EaseFunction.h"

#include <cmath>

namespace QelGui
{
namespace
{
const float PI = static_cast<float>(4.0 * std::atan(1.0));
}

float EaseFunction::EaseInOut(float t) const
{
    // For the quadratic curve, t = 0.25 gives EaseIn(0.5) * 0.5 = 0.125 and t = 0.75 gives 0.75 *
    // 0.5 + 0.5 = 0.875.
    if (t < 0.5f)
        return EaseIn(2.0f * t) * 0.5f;
    return EaseOut((t - 0.5f) * 2.0f) * 0.5f + 0.5f;
}

float EaseFunction::Ease(std::int32_t mode, float t) const
{
    switch (mode)
    {
    case EASE_IN:
        return EaseIn(t);
    case EASE_OUT:
        return EaseOut(t);
    case EASE_IN_OUT:
        return EaseInOut(t);
    default:
        return 0.0f;
    }
}

// Every intermediate result is kept as a float, so the curves give the same bits everywhere.
float LinearEase::Curve(float t) const
{
    return t;
}

float QuadraticEase::Curve(float t) const
{
    return t * t;
}

float CubicEase::Curve(float t) const
{
    const float square = t * t;
    return square * t;
}

float CircleEase::Curve(float t) const
{
    const float square = t * t;
    // A t beyond 1 would make the root's argument negative and the result NaN.
    return 1.0f - std::sqrt(1.0f - square);
}

float SineEase::Curve(float t) const
{
    const float angle = (1.0f - t) * PI * 0.5f;
    return 1.0f - std::sin(angle);
}

float BackEase::Curve(float t) const
{
    // The factor falls from 1 to 0.5 at the middle and returns to 1, so t = 0.5 gives 0.125 where
    // a plain square gives 0.25.
    const float swing = 1.0f - 0.5f * std::sin(PI * t);
    return swing * (t * t);
}

float ElasticEase::Curve(float t) const
{
    // The swing shrinks as t grows but is not quite gone at the end: t = 1 gives about 1.0005.
    const float decay = std::exp2(-10.0f * t);
    const float phase = 2.0f * PI * (t - 0.075f) / 0.3f;
    return decay * std::sin(phase) + 1.0f;
}

float BounceEase::Curve(float t) const
{
    // The last two arcs use 7.7625, not 7.5625: the curve ends slightly past 1.
    if (t < 0.36363637f)
        return 7.5625f * (t * t);
    if (t < 0.72727275f)
    {
        // Each later arc is a parabola around its own lowest point; this one touches 0.75 at t =
        // 6/11 and is back at 1 at t = 8/11.
        const float u = t - 0.54545456f;
        return 7.5625f * (u * u) + 0.75f;
    }
    if (t < 0.90909094f)
    {
        const float u = t - 0.8181818f;
        return 7.7625f * (u * u) + 0.9375f;
    }
    const float u = t - 0.95454544f;
    return 7.7625f * (u * u) + 0.984375f;
}

// The function-local static is built on the first call, so Get also works during the start-up of
// other files' globals.
#define QELGUI_EASE_INSTANCE(Name)                                                                                \
    const Name& Name::Get()                                                                                       \
    {                                                                                                             \
        static const Name instance;                                                                               \
        return instance;                                                                                          \
    }

QELGUI_EASE_INSTANCE(LinearEase)
QELGUI_EASE_INSTANCE(QuadraticEase)
QELGUI_EASE_INSTANCE(CubicEase)
QELGUI_EASE_INSTANCE(CircleEase)
QELGUI_EASE_INSTANCE(SineEase)
QELGUI_EASE_INSTANCE(BackEase)
QELGUI_EASE_INSTANCE(ElasticEase)
QELGUI_EASE_INSTANCE(BounceEase)

#undef QELGUI_EASE_INSTANCE
}
