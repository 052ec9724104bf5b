#pragma once  // Src/libs/QelGui/Updaters/EaseValueUpdater.h
#include "QelGui/Core/UDim.h"
#include "QelGui/Updaters/EaseFunction.h"
#include "QelGui/Updaters/ObjUpdater.h"

#include <cstdint>

namespace QelGui
{
// How each ease reads, blends and applies its value on the owner.
struct PositionSetter
{
    using Value = UDim2;
    static Value Get(const BaseObj& owner);
    static void Set(BaseObj& owner, const Value& value);  // SetPosition, mode 0
    static Value Blend(const Value& start, const Value& target, float e) { return start + (target - start) * e; }
};

struct SizeSetter
{
    using Value = UDim2;
    static Value Get(const BaseObj& owner);
    static void Set(BaseObj& owner, const Value& value);  // SetSize, mode 0
    static Value Blend(const Value& start, const Value& target, float e) { return start + (target - start) * e; }
};

struct AlphaSetter
{
    using Value = float;
    static Value Get(const BaseObj& owner);
    static void Set(BaseObj& owner, const Value& value);
    static Value Blend(const Value& start, const Value& target, float e) { return start + (target - start) * e; }
};

// Degrees, kept signed: a target of -10 from 10 turns backwards through 0, SetRotation normalising each step.
struct RotationSetter
{
    using Value = std::int16_t;
    static Value Get(const BaseObj& owner);
    static void Set(BaseObj& owner, const Value& value);
    static Value Blend(const Value& start, const Value& target, float e)
    {
        const std::int32_t turn = std::int32_t{target} - std::int32_t{start};
        return static_cast<Value>(start + static_cast<std::int32_t>(static_cast<float>(turn) * e));
    }
};

// The frame time of the running GUI system in ms (0 without one), and the owner's end-of-ease handling.
std::uint32_t CurrentFrameTimeMs();
void NotifyEaseEnded(BaseObj& owner);

// Animates one value of the owner from where it stands to a target over a duration, along an ease curve; inactive
// until Start with a positive duration, and again after its last step, which fires "EndEase" once. Main thread.
template <typename Setter>
class EaseValueUpdater : public ObjUpdater
{
public:
    using Value = typename Setter::Value;

    explicit EaseValueUpdater(BaseObj* owner) : ObjUpdater(owner, false) {}

    // Replaces a running ease; starts from the current (possibly half-eased) value. A null ease means BackEase.
    // A duration of 0 or less starts nothing and leaves the value where it is.
    void Start(const Value& target, float duration, const EaseFunction* ease, std::int32_t mode)
    {
        m_elapsed = 0.0f;
        m_duration = duration;
        m_start = Setter::Get(*m_owner);
        m_target = target;
        m_ease = ease != nullptr ? ease : &BackEase::Get();
        m_mode = mode;
        m_flag = duration > 0.0f;
        Setter::Set(*m_owner, m_start);
    }

    // An ease without a positive duration (never started) has no way to go: an Invalidate then only stops it.
    void Update() override
    {
        if (!m_flag)
            return;
        if (!(m_duration > 0.0f))
        {
            m_flag = false;
            return;
        }
        m_elapsed += static_cast<float>(CurrentFrameTimeMs()) * 0.001f;
        float t = m_elapsed / m_duration;
        if (t > 1.0f)
            t = 1.0f;
        Setter::Set(*m_owner, Setter::Blend(m_start, m_target, m_ease->Ease(m_mode, t)));
        m_flag = m_duration > m_elapsed;
        if (!m_flag)
            NotifyEaseEnded(*m_owner);
    }

    void Invalidate() override { m_flag = true; }

    const Value& GetStart() const { return m_start; }
    const Value& GetTarget() const { return m_target; }
    float GetDuration() const { return m_duration; }
    float GetElapsed() const { return m_elapsed; }
    std::int32_t GetMode() const { return m_mode; }
    const EaseFunction* GetEase() const { return m_ease; }

private:
    Value m_start{};
    Value m_target{};
    float m_duration = 0.0f;
    float m_elapsed = 0.0f;
    std::int32_t m_mode = EASE_IN;
    const EaseFunction* m_ease = &BackEase::Get();
};

using PositionEaseUpdater = EaseValueUpdater<PositionSetter>;
using SizeEaseUpdater = EaseValueUpdater<SizeSetter>;
using AlphaEaseUpdater = EaseValueUpdater<AlphaSetter>;
using RotationEaseUpdater = EaseValueUpdater<RotationSetter>;
}
