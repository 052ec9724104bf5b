/*
 * Runs the clock and the ease of a playing animation and derives its blend weight from them.
 * Progress counts from 0 to 1 in the direction of the current ease, so a control fully out has
 * progress 1, just as one fully in does. StartFade sets direction and rate, Step advances the ease
 * and the local time, and GetWeight reads the result without changing it.
 */
#include "Platform/Havok/AnimationControl.h"

#include "Platform/Havok/Animation.h"
#include "Platform/Havok/ThreadMemory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Havok
{
namespace
{
// Durations at or below float epsilon ease at once.
constexpr float MIN_FADE_DURATION_S = 1.1920929e-7f;
// Marks an instant ease. The largest rate a real duration gives, about 8.4 million, stays far
// below it.
constexpr float INSTANT_FADE_RATE = 3.40282e38f;

// Zero, negative and not-a-number durations fail the comparison and become instant.
float FadeRate(float duration)
{
    return duration > MIN_FADE_DURATION_S ? 1.0f / duration : INSTANT_FADE_RATE;
}

float Bezier(const float curve[4], float t)
{
    const float u = 1.0f - t;
    return u * u * u * curve[0] + 3.0f * u * u * t * curve[1] + 3.0f * u * t * t * curve[2] + t * t * t * curve[3];
}


// In and out mirror each other: an ease the other way is reversed from where it stands.
float StartFade(AnimationFade& control, float duration, bool in)
{
    // Relies on the order of the Status values, and must read the old status before it is replaced
    // below. An ease in at progress 0.25 turned into a 2 second ease out goes on from 0.75 and
    // returns 0.5 seconds. The default curves give 0.15625 at both points, so the weight does not
    // jump; custom curves keep that only if they mirror each other.
    const bool otherWay = in ? control.status >= AnimationFade::FADING_OUT : control.status <= AnimationFade::IN;
    if (otherWay)
        control.progress = 1.0f - control.progress;
    control.rate = FadeRate(duration);
    // A control already at the wanted end stays there and the returned time is 0. An ease reversed
    // before its first step also lands here.
    if (control.progress == 1.0f)
        control.status = in ? AnimationFade::IN : AnimationFade::OUT;
    else
        control.status = in ? AnimationFade::FADING_IN : AnimationFade::FADING_OUT;
    return duration * (1.0f - control.progress);
}
}

float StartAnimFadeIn(AnimationFade& control, float duration)
{
    return StartFade(control, duration, true);
}

float StartAnimFadeOut(AnimationFade& control, float duration)
{
    return StartFade(control, duration, false);
}

// A settled ease is left alone. A negative step counts as 0, so playing backward never undoes an
// ease.
void StepAnimFade(AnimationFade& control, float seconds)
{
    if (control.status != AnimationFade::FADING_IN && control.status != AnimationFade::FADING_OUT)
        return;
    // The instant rate times a step of a second or more is infinite, and times a step of 0 still 0: both end it.
    if (control.rate >= INSTANT_FADE_RATE)
        control.progress = 1.0f;
    else
        control.progress = std::min(1.0f, control.progress + control.rate * std::max(seconds, 0.0f));
    if (control.progress >= 1.0f)
        control.status = control.status == AnimationFade::FADING_IN ? AnimationFade::IN : AnimationFade::OUT;
}

DefaultAnimationControl* DefaultAnimationControl::Create(AnimationBinding* binding, bool startEasedIn,
                                                         std::int32_t maxCycles)
{
    if (!CheckThreadMemory("DefaultAnimationControl::Create") || binding == nullptr)
        return nullptr;
    DefaultAnimationControl* control = new DefaultAnimationControl();
    binding->AddReference();
    control->m_binding = binding;
    control->m_startEasedIn = startEasedIn;
    control->m_maxCycles = maxCycles;
    // Progress is 1 even when out: the first ease in mirrors it to 0 and starts from the
    // beginning. Left at 0 it would mirror to 1 and be fully in at once.
    control->m_ease.progress = 1.0f;
    control->m_ease.status = startEasedIn ? AnimationFade::IN : AnimationFade::OUT;
    return control;
}

DefaultAnimationControl::~DefaultAnimationControl()
{
    m_binding->RemoveReference();
}

void DefaultAnimationControl::Step(float seconds)
{
    // The ease takes the unscaled seconds, and comes before the early returns so that it also
    // moves for an animation without duration.
    StepAnimFade(m_ease, seconds);
    const float duration = m_binding->GetAnimation().GetDurationS();
    if (!(duration > 0.0f))
    {
        m_localTimeS = 0.0f;
        return;
    }
    m_localTimeS += seconds * m_speed;
    if (m_localTimeS >= 0.0f && m_localTimeS < duration)
        return;
    // A long step may pass several ends: each is one overflow, as long as cycles remain.
    const float wraps = std::floor(m_localTimeS / duration);
    // With 3 cycles and a duration of 2, two wraps are left: time 5 wraps twice to 1, while time 7
    // would need three and holds at 2. Backward wraps count too: -0.5 becomes 1.5.
    const float cyclesLeft = m_maxCycles < 0 ? 3.0e38f : static_cast<float>(m_maxCycles - 1 - m_overflowCount);
    if (std::fabs(wraps) > cyclesLeft)
    {
        // The lower bound keeps a maximum of 0 cycles from lowering the count.
        m_overflowCount += static_cast<std::int32_t>(std::max(cyclesLeft, 0.0f));
        m_localTimeS = wraps < 0.0f ? 0.0f : duration;
        return;
    }
    // Capped because casting a float beyond the int32 range is undefined.
    m_overflowCount += static_cast<std::int32_t>(std::min(std::fabs(wraps), 1.0e9f));
    m_localTimeS -= wraps * duration;
    // Rounding may leave the time just outside the cycle it wrapped into.
    m_localTimeS = std::clamp(m_localTimeS, 0.0f, duration);
    // The end of one cycle is the start of the next. A tiny negative time plus the duration can
    // round to the duration itself.
    if (m_localTimeS == duration)
        m_localTimeS = 0.0f;
}

float DefaultAnimationControl::GetWeight() const
{
    // The curves count only while easing. A curve that does not end at 1 (in) or 0 (out) makes the
    // weight jump when the ease settles.
    switch (m_ease.status)
    {
    case AnimationFade::FADING_IN:
        return m_masterWeight * Bezier(m_easeInCurve, m_ease.progress);
    case AnimationFade::IN:
        return m_masterWeight;
    case AnimationFade::FADING_OUT:
        return m_masterWeight * Bezier(m_easeOutCurve, m_ease.progress);
    case AnimationFade::OUT:
        break;
    }
    return 0.0f;
}

void DefaultAnimationControl::SetEaseInCurve(const float curve[4])
{
    // The size is that of the member array, as the parameter is a plain pointer; the caller must
    // supply four floats.
    std::memcpy(m_easeInCurve, curve, sizeof(m_easeInCurve));
}

void DefaultAnimationControl::SetEaseOutCurve(const float curve[4])
{
    std::memcpy(m_easeOutCurve, curve, sizeof(m_easeOutCurve));
}
}
