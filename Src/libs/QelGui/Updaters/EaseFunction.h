#pragma once  // Src/libs/QelGui/Updaters/EaseFunction.h
#include <cstdint>

namespace QelGui
{
// Ease modes of the ease updaters.
enum EaseMode : std::int32_t
{
    EASE_IN = 0,
    EASE_OUT = 1,
    EASE_IN_OUT = 2,
};

// An easing curve over t in 0 ... 1. The classes hold no data: one shared instance of each (Get) serves every
// caller. EaseIn is the curve, EaseOut its mirror 1 - curve(1 - t), EaseInOut the two halves joined; Elastic and
// Bounce swap EaseIn and EaseOut. Any thread.
class EaseFunction
{
public:
    virtual ~EaseFunction() = default;
    virtual float EaseIn(float t) const { return Curve(t); }
    virtual float EaseOut(float t) const { return 1.0f - Curve(1.0f - t); }
    // The first half through EaseIn(2t) x 0.5, the second through EaseOut((t - 0.5) x 2) x 0.5 + 0.5.
    virtual float EaseInOut(float t) const;
    virtual float Curve(float t) const = 0;

    // The slot of mode (EaseMode); 0 for any other mode.
    float Ease(std::int32_t mode, float t) const;
};

// Curves whose EaseIn is the mirrored form and EaseOut the curve itself.
class SwappedEaseFunction : public EaseFunction
{
public:
    float EaseIn(float t) const override { return 1.0f - Curve(1.0f - t); }
    float EaseOut(float t) const override { return Curve(t); }
};

#define QELGUI_EASE_CLASS(Name, Base)                                                                             \
    class Name : public Base                                                                                      \
    {                                                                                                             \
    public:                                                                                                       \
        float Curve(float t) const override;                                                                      \
        static const Name& Get();                                                                                 \
    };

QELGUI_EASE_CLASS(LinearEase, EaseFunction)
QELGUI_EASE_CLASS(QuadraticEase, EaseFunction)
QELGUI_EASE_CLASS(CubicEase, EaseFunction)
QELGUI_EASE_CLASS(CircleEase, EaseFunction)
QELGUI_EASE_CLASS(SineEase, EaseFunction)
// The default curve: an ease updater handed no curve uses this one.
QELGUI_EASE_CLASS(BackEase, EaseFunction)
QELGUI_EASE_CLASS(ElasticEase, SwappedEaseFunction)
QELGUI_EASE_CLASS(BounceEase, SwappedEaseFunction)

#undef QELGUI_EASE_CLASS
}
