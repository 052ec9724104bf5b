/*
 * Runs a list of animations on two separate clocks. Step moves the rules' clock, using lengths
 * from the timing table, and sends the signal, entry start, transition and end; Update moves the
 * drawing clock, starts and blends the model's controls and sends the entry end. Each side has its
 * own index, elapsed time and duration, so they can stand on different entries for a while. Events
 * pass through Notify, which calls the sequence's callback before the unit's states.
 */
#include "Combat/CActorAnimSequence.h"

#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Combat/AnimTimingTable.h"
#include "Combat/IUnitAnimModel.h"

#include "Common/Dt.h"
#include "StateMachine/CFSM.h"

#include <cstddef>
#include <type_traits>

namespace
{
constexpr float MS_TO_S = 0.001f;

// Null when the unit has no basic component, no current state, or a state outside this family;
// Notify then skips the handler.
CStateUnit* ActionState(const CActorUnit& unit)
{
    const CActorUnitBasic* basic = unit.GetBasicComponent();
    return basic != nullptr ? dynamic_cast<CStateUnit*>(basic->GetCurrentState()) : nullptr;
}

CStateUnitBattle* BattleState(const CActorUnit& unit)
{
    const CActorUnitBattle* battle = unit.GetBattleComponent();
    return battle != nullptr ? dynamic_cast<CStateUnitBattle*>(battle->GetCurrentState()) : nullptr;
}
}

CActorAnimSequence::CActorAnimSequence(CActorUnit& owner) : m_owner(owner)
{
}

CActorAnimSequence::CActorAnimSequence(CActorUnit& owner, const AnimSequenceEntry& entry)
    : CActorAnimSequence(owner, std::span<const AnimSequenceEntry>(&entry, 1))
{
}

CActorAnimSequence::CActorAnimSequence(CActorUnit& owner, std::span<const AnimSequenceEntry> entries)
    : m_owner(owner)
{
    for (const AnimSequenceEntry& entry : entries)
    {
        if (m_entries.Count() >= MAX_ENTRIES)
            break;
        AnimSequenceEntry copy = entry;
        // A control carried in by the caller would make the frame side believe this entry is
        // already playing here.
        copy.control = nullptr;
        m_entries.InsertAt(m_entries.Count(), copy);
    }
    if (m_entries.Count() > 0)
        StartFirstEntry();
}

CActorAnimSequence::~CActorAnimSequence()
{
    // A virtual call in a destructor stops at this class, so an override in a derived class does
    // not run here.
    ClearCallbacks();
}

void CActorAnimSequence::StartFirstEntry()
{
    AnimSequenceEntry& first = EntryAt(0);
    first.control = PlayOnModel(first, FIRST_EASE_IN_S, first.speed);
    // The duration comes from the timing table, not from the control, so the sequence keeps time
    // even when there is no model to play on.
    m_frameDurationS = first.loop && first.durationS > 0.0f ? first.durationS : GetLength(first.animation);
    if (first.startTimeS > 0.0f && first.control != nullptr)
        first.control->localTimeS = first.startTimeS;
    // Both clocks start from the same duration; from here on each side works out its own.
    m_stepDurationS = m_frameDurationS;
    m_stepElapsedS = 0.0f;
    m_frameElapsedS = 0.0f;
    m_stepIndex = 0;
    m_frameIndex = 0;
}

float CActorAnimSequence::GetLength(std::int32_t animation) const
{
    return m_owner.GetAnimTimings().GetLength(static_cast<std::uint32_t>(animation));
}

AnimControl* CActorAnimSequence::PlayOnModel(const AnimSequenceEntry& entry, float easeInS, float speed) const
{
    IUnitAnimModel* model = m_owner.GetAnimModel();
    if (model == nullptr)
        return nullptr;
    return model->PlayAnimation(static_cast<std::uint32_t>(entry.animation), entry.loop, easeInS, speed);
}

float CActorAnimSequence::NextDuration(const AnimSequenceEntry& entry) const
{
    if (entry.loop && entry.durationS > 0.0f)
        return entry.durationS;
    return entry.speed * GetLength(entry.animation);
}

bool CActorAnimSequence::Step(const Common::Dt& dt)
{
    // Covers each return below, so IsInCall stays true while handlers run and the sequence is not
    // dropped under them.
    CallGuard guard(*this);
    const std::uint32_t count = m_entries.Count();
    if (count == 0)
    {
        // Nothing to play and nothing to tell: not even the end.
        m_finished = true;
        ClearCallbacks();
        return true;
    }
    // An endless entry stops the step clock: no signal, transition or end follows from here, and
    // the finished flag is left as it was.
    if (m_stepIndex >= count || EntryAt(m_stepIndex).IsEndless())
        return true;

    m_stepElapsedS += static_cast<float>(dt.ms) * MS_TO_S;
    {
        const AnimSequenceEntry& entry = EntryAt(m_stepIndex);
        // With steps of 200 ms a signal at 0.5 s goes out in the third step, at 0.6 s; a signal at
        // 0 goes out in the first.
        if (entry.signalTimeS != -1.0f && entry.signalTimeS <= m_stepElapsedS && !m_signalSent)
        {
            // Set before the call, so a handler that steps the sequence again does not get the
            // same signal twice.
            m_signalSent = true;
            SendSignal(entry.animation);
        }
    }
    if (m_stepElapsedS >= m_stepDurationS)
    {
        // The surplus carries over: 1.03 s on an entry of 1.0 s leaves 0.03 s for the next. At
        // most one entry is passed per step, so a larger surplus is worked off in later steps.
        m_stepElapsedS -= m_stepDurationS;
        const std::int32_t previous = EntryAt(m_stepIndex).animation;
        ++m_stepIndex;
        m_signalSent = false;
        if (m_stepIndex < count)
        {
            const std::int32_t next = EntryAt(m_stepIndex).animation;
            // The index already names the new entry while these handlers run, but the step
            // duration is still the old entry's until both have returned.
            SendEntryStart(next);
            SendTransition(previous, next);
            if (m_stepIndex < m_entries.Count())
                m_stepDurationS = NextDuration(EntryAt(m_stepIndex));
        }
        else
        {
            // Set first, so end handlers already see the sequence as finished. The callbacks are
            // cleared only after the end is sent, since clearing earlier would lose it.
            m_finished = true;
            SendEnd(previous);
            ClearCallbacks();
        }
    }
    return true;
}

bool CActorAnimSequence::Update(const Common::Dt& dt)
{
    CallGuard guard(*this);
    if (m_frameIndex >= m_entries.Count())
        return true;
    AnimSequenceEntry& entry = EntryAt(m_frameIndex);
    // Without a control, because no model was there or the animations were stopped, playback is
    // tried again each frame. Once it succeeds, the animation joins at the elapsed time instead of
    // at its beginning.
    if (entry.control == nullptr)
    {
        entry.control = PlayOnModel(entry, FIRST_EASE_IN_S, entry.speed);
        m_frameDurationS = entry.loop && entry.durationS > 0.0f ? entry.durationS : GetLength(entry.animation);
        if (entry.control != nullptr)
            entry.control->localTimeS = m_frameElapsedS;
    }
    if (entry.IsEndless())
        return true;
    const float seconds = static_cast<float>(dt.ms) * MS_TO_S;
    // With frames of 20 ms and an entry of 1.0 s, the change comes once 0.99 s is reached, as half
    // a frame more makes 1.0 s.
    m_frameElapsedS += seconds;
    // The next animation starts when this one ends within the next half frame, so its blend begins on time.
    if (m_frameElapsedS + 0.5f * seconds >= m_frameDurationS)
    {
        SendEntryEnd(entry.animation);
        if (m_frameIndex + 1 < m_entries.Count())
            AdvanceFrameSide();
    }
    return true;
}

void CActorAnimSequence::AdvanceFrameSide()
{
    AnimSequenceEntry& current = EntryAt(m_frameIndex);
    // The old control fades out while the next one eases in, so the two overlap for the blend.
    if (current.control != nullptr)
        StartAnimFadeOut(current.control->fade, EASE_OUT_S);
    // Positive when the change comes late, negative when early. Late by 0.02 s, the next animation
    // starts 0.02 s further in; early by 0.01 s before an entry of 0.5 s, it plays at 0.51 / 0.5 =
    // 1.02.
    const float overflow = m_frameElapsedS - m_frameDurationS;
    ++m_frameIndex;
    AnimSequenceEntry& next = EntryAt(m_frameIndex);
    const float duration = NextDuration(next);
    m_frameDurationS = duration;
    float speed = 1.0f;
    float localTime = next.startTimeS;
    if (overflow >= 0.0f)
        localTime = next.startTimeS + overflow;
    else if (duration > 0.0f)
        speed = (duration - overflow) / duration;  // the early start is made up by playing a little faster
    if (next.control == nullptr)
        next.control = PlayOnModel(next, NEXT_EASE_IN_S, speed);
    if (next.control != nullptr)
    {
        next.control->speed = speed;
        next.control->localTimeS = localTime;
    }
    m_frameElapsedS = 0.0f;
}

void CActorAnimSequence::FadeOut(float seconds)
{
    // Only the frame side's current entry needs this; AdvanceFrameSide has already started the
    // fade of those it passed.
    if (m_frameIndex < m_entries.Count() && EntryAt(m_frameIndex).control != nullptr)
        StartAnimFadeOut(EntryAt(m_frameIndex).control->fade, seconds);
}

bool CActorAnimSequence::IsFadedOut() const
{
    for (std::uint32_t i = 0; i < m_entries.Count(); ++i)
    {
        const AnimControl* control = m_entries.At(i).control;
        // An entry without a control counts as faded out, so a sequence that never reached a model
        // reports true at once.
        if (control != nullptr && control->fade.status != AnimationFade::OUT)
            return false;
    }
    return true;
}

bool CActorAnimSequence::IsFadingOut() const
{
    for (std::uint32_t i = 0; i < m_entries.Count(); ++i)
    {
        const AnimControl* control = m_entries.At(i).control;
        // Controls that are still fading count here, unlike in IsFadedOut.
        if (control != nullptr && control->fade.status != AnimationFade::OUT &&
            control->fade.status != AnimationFade::FADING_OUT)
            return false;
    }
    return true;
}

void CActorAnimSequence::ClearCallbacks()
{
    for (auto& callback : m_callbacks)
        callback.reset();
}

float CActorAnimSequence::GetStepOverrun() const
{
    // A duration of 1.0 s with 1.25 s elapsed gives -0.25; the sign is negative for time past the
    // end.
    return m_stepElapsedS >= m_stepDurationS ? m_stepDurationS - m_stepElapsedS : 0.0f;
}

float CActorAnimSequence::GetFrameOverrun() const
{
    return m_frameElapsedS >= m_frameDurationS ? m_frameDurationS - m_frameElapsedS : 0.0f;
}

void CActorAnimSequence::Pause()
{
    // Only the controls are halted. The two clocks go on as long as Step and Update are called, so
    // a full pause must hold those back too.
    if (m_stepIndex < m_entries.Count() && EntryAt(m_stepIndex).control != nullptr)
        EntryAt(m_stepIndex).control->speed = 0.0f;
    // The two sides may be on different entries, each with its own control, so the frame side's is
    // halted as well.
    if (m_frameIndex != m_stepIndex && m_frameIndex < m_entries.Count() && EntryAt(m_frameIndex).control != nullptr)
        EntryAt(m_frameIndex).control->speed = 0.0f;
}

void CActorAnimSequence::Resume()
{
    if (m_stepIndex < m_entries.Count() && EntryAt(m_stepIndex).control != nullptr)
        EntryAt(m_stepIndex).control->speed = 1.0f;
    if (m_frameIndex != m_stepIndex && m_frameIndex < m_entries.Count() && EntryAt(m_frameIndex).control != nullptr)
        EntryAt(m_frameIndex).control->speed = 1.0f;
}

void CActorAnimSequence::StopAnimations()
{
    IUnitAnimModel* model = m_owner.GetAnimModel();
    for (std::uint32_t i = 0; i < m_entries.Count(); ++i)
    {
        AnimSequenceEntry& entry = EntryAt(i);
        if (model != nullptr && entry.control != nullptr)
            model->StopAnimation(entry.control);
        // Forgotten even without a model, since the pointer is not owned. A later Update would
        // find no control and play the current entry again.
        entry.control = nullptr;
    }
}

void CActorAnimSequence::SetCallback(Callback kind, std::unique_ptr<CSequenceCallbackBase> callback)
{
    m_callbacks[static_cast<std::uint32_t>(kind)] = std::move(callback);
}

std::int32_t CActorAnimSequence::GetStepAnimation() const
{
    return m_stepIndex < m_entries.Count() ? m_entries.At(m_stepIndex).animation : -1;
}

void CActorAnimSequence::SignalAnimEnd()
{
    CallGuard guard(*this);
    const std::uint32_t count = m_entries.Count();
    // Takes the last entry of the list, wherever the step side stands. It neither marks the
    // sequence finished nor clears the callbacks, so a normal end can still follow.
    const std::int32_t last = count > 0 ? m_entries.At(count - 1).animation : -1;
    SendEnd(last);
}

void CActorAnimSequence::CallCallback(Callback kind, std::int32_t first, std::int32_t second)
{
    if (CSequenceCallbackBase* callback = m_callbacks[static_cast<std::uint32_t>(kind)].get())
        callback->Call(first, second);
}

// The sequence's own callback of the kind first, then the unit's current action and battle states, each guarded
// against being deleted under its own handler.
template <typename ActionHandler, typename BattleHandler>
void CActorAnimSequence::Notify(Callback kind, std::int32_t first, std::int32_t second, ActionHandler action,
                                BattleHandler battle)
{
    CallCallback(kind, first, second);
    // Looked up only after the callback has returned, since that call may have changed the unit's
    // state.
    if (CStateUnit* state = ActionState(m_owner))
    {
        CFSM::CRunningStateScope scope(*state);
        (state->*action)(this, first, second);
    }
    // Events passed with nullptr have no battle handler, so this branch is dropped at compile time
    // for them.
    if constexpr (!std::is_same_v<BattleHandler, std::nullptr_t>)
    {
        // Fetched after the action handler for the same reason: that handler may have moved the
        // unit to another battle state.
        if (CStateUnitBattle* state = BattleState(m_owner))
        {
            CFSM::CRunningStateScope scope(*state);
            (state->*battle)(this, first, second);
        }
    }
}

void CActorAnimSequence::SendSignal(std::int32_t animation)
{
    Notify(Callback::Signal, animation, -1, &CStateUnit::OnSequenceSignal, nullptr);
}

void CActorAnimSequence::SendEntryStart(std::int32_t animation)
{
    Notify(Callback::EntryStart, animation, -1, &CStateUnit::OnSequenceEntryStart, nullptr);
}

void CActorAnimSequence::SendTransition(std::int32_t previous, std::int32_t next)
{
    // Transition and end are the two events that reach the battle state too; the others stop at
    // the action state.
    Notify(Callback::Transition, previous, next, &CStateUnit::OnSequenceTransition,
           &CStateUnitBattle::OnSequenceTransition);
}

void CActorAnimSequence::SendEntryEnd(std::int32_t animation)
{
    Notify(Callback::EntryEnd, animation, -1, &CStateUnit::OnSequenceEntryEnd, nullptr);
}

void CActorAnimSequence::SendEnd(std::int32_t animation)
{
    Notify(Callback::End, animation, -1, &CStateUnit::OnAnimationEnd, &CStateUnitBattle::OnAnimationEnd);
}
