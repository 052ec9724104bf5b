#pragma once  // Src/Platform/Havok/AnimationControl.h
#include "Platform/Havok/ReferencedObject.h"

#include <cstdint>

namespace Havok
{
class AnimationBinding;

// The ease of one animation control: its rate, its progress from 0 to 1 and its status.
struct AnimationFade
{
    enum Status : std::int32_t
    {
        FADING_IN = 0,
        IN = 1,
        FADING_OUT = 2,
        OUT = 3,
    };

    float rate = 0.0f;  // 1 / seconds
    float progress = 0.0f;
    Status status = OUT;
};

// Starts easing a control in or out over duration seconds, reversing an ease the other way from where it stands.
// Returns the time the ease will take.
float StartAnimFadeIn(AnimationFade& control, float duration);
float StartAnimFadeOut(AnimationFade& control, float duration);
// Moves the ease by rate x seconds; reaching 1 ends it (in or out). An instant ease (a duration at or below float
// epsilon) ends at its first step, however short.
void StepAnimFade(AnimationFade& control, float seconds);

// One animation playing over a binding: local time, playback speed, master weight, the cycles it may play, the
// wraps it made and its ease with the curves that shape it. A curve is a cubic Bezier of four control values over
// the ease's progress. Main thread (the animated skeleton that holds it).
class DefaultAnimationControl : public ReferencedObject
{
public:
    static constexpr float DEFAULT_EASE_IN_CURVE[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    static constexpr float DEFAULT_EASE_OUT_CURVE[4] = {1.0f, 1.0f, 0.0f, 0.0f};

    // [opt] null (one log line) without kit memory or binding. maxCycles -1 plays for ever. A new control is fully
    // out (status 3, progress 1), or fully in (1, 1) when startEasedIn. One reference, the caller's; holds one on
    // the binding.
    static DefaultAnimationControl* Create(AnimationBinding* binding, bool startEasedIn, std::int32_t maxCycles);

    const AnimationBinding& GetBinding() const { return *m_binding; }
    // Local time += seconds x speed. Past the end it wraps by the duration (one overflow) while cycles remain, else
    // it holds at the end; below 0 likewise at the start. The ease moves by rate x seconds.
    void Step(float seconds);
    // Master weight x the ease's curve at its progress (1 when in, 0 when out).
    float GetWeight() const;

    float GetLocalTimeS() const { return m_localTimeS; }
    void SetLocalTimeS(float seconds) { m_localTimeS = seconds; }
    float GetPlaybackSpeed() const { return m_speed; }
    void SetPlaybackSpeed(float speed) { m_speed = speed; }
    float GetMasterWeight() const { return m_masterWeight; }
    void SetMasterWeight(float weight) { m_masterWeight = weight; }
    std::int32_t GetMaxCycles() const { return m_maxCycles; }
    std::int32_t GetOverflowCount() const { return m_overflowCount; }
    bool StartedEasedIn() const { return m_startEasedIn; }
    void SetEaseInCurve(const float curve[4]);
    void SetEaseOutCurve(const float curve[4]);
    const float* GetEaseInCurve() const { return m_easeInCurve; }
    const float* GetEaseOutCurve() const { return m_easeOutCurve; }
    AnimationFade& Ease() { return m_ease; }
    const AnimationFade& Ease() const { return m_ease; }

private:
    DefaultAnimationControl() = default;
    ~DefaultAnimationControl() override;

    AnimationBinding* m_binding = nullptr;
    bool m_startEasedIn = false;
    std::int32_t m_maxCycles = -1;
    float m_localTimeS = 0.0f;
    float m_speed = 1.0f;
    float m_masterWeight = 1.0f;
    std::int32_t m_overflowCount = 0;
    float m_easeInCurve[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float m_easeOutCurve[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    AnimationFade m_ease;
};
}
