/*
 * Turns the states of a unit's animation machine into sequences: entering most states builds a
 * short list of keyed entries and hands it to the unit's animation component. Being knocked over
 * differs, as its Enter plays nothing and PlayReversedSequence must follow. The knocked-out state
 * reads the sequence still current from that state, so that a fall under way continues instead of
 * restarting. Once vanishing, it is driven by Step, which moves the unit itself while the
 * animation is frozen.
 */
#include "Combat/UnitAnimStates.h"

#include "Battle/CActorFxManager.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorWeaponSlot.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Combat/AnimationKeys.h"
#include "Combat/CActorAnimSequence.h"
#include "Rendering/ActorMaterials.h"

#include "Common/Dt.h"

#include <array>
#include <memory>

namespace
{
// A looping entry with duration 0 has no end of its own; a positive duration limits the loop.
AnimSequenceEntry Entry(std::uint32_t key, bool loop, float durationS = 0.0f, float startTimeS = 0.0f)
{
    AnimSequenceEntry entry;
    entry.animation = static_cast<std::int32_t>(key);
    entry.loop = loop;
    entry.durationS = durationS;
    entry.startTimeS = startTimeS;
    return entry;
}

bool Play(CActorUnitAnim& anim, std::span<const AnimSequenceEntry> entries)
{
    return anim.PlaySequence(new CActorAnimSequence(anim.GetUnit(), entries));
}

bool PlayOne(CActorUnitAnim& anim, const AnimSequenceEntry& entry)
{
    return Play(anim, std::span<const AnimSequenceEntry>(&entry, 1));
}

// The loop of a state that ends with it: finished, signalled and stripped of its callbacks.
void EndLoop(CActorUnitAnim& anim, std::uint32_t key)
{
    // The step's key is compared first, so a sequence that has already replaced the loop is left
    // alone.
    CActorAnimSequence* sequence = anim.GetCurrentSequence();
    if (sequence == nullptr || sequence->GetStepAnimation() != static_cast<std::int32_t>(key))
        return;
    // The end is signalled before the callbacks are cleared; the other way round, none would be
    // left to hear it.
    sequence->SetFinished(true);
    sequence->SignalAnimEnd();
    sequence->ClearCallbacks();
}

// The unit's body stays on the field when it falls, unless a skill made it.
bool BodyStays(const CActorUnit& unit)
{
    return unit.MayFallIntoAgony() && !unit.IsTotem();
}
}

void CStateUnitAnimKo::Enter(CState* previous)
{
    m_owner.SetRequestWord(0);
    m_elapsedMs = 0;
    m_vanishing = false;
    CActorUnit& unit = m_owner.GetUnit();
    unit.SetKoLook(false);

    std::array<AnimSequenceEntry, 2> entries;
    std::size_t count = 0;
    bool fallChosen = false;
    const CActorAnimSequence* current = m_owner.GetCurrentSequence();
    if (previous != nullptr && previous->GetKind() == CStateUnitAnimReversed::KIND && current != nullptr &&
        current->GetStepAnimation() != -1)
    {
        // The step side's entry decides: Vanish moves the unit, so the frame side may not choose.
        const auto key = static_cast<std::uint32_t>(current->GetStepAnimation());
        // The unit already lies on the ground, so it sinks at once, without a second fall or the
        // death effect.
        if (key == AnimationKeys::AGONY && !BodyStays(unit))
        {
            Vanish();
            return;
        }
        if (key == AnimationKeys::KNOCK_OUT)
        {
            // The fall resumes where it was: knocked out 0.4 s into it, the new sequence starts at
            // 0.4 s.
            entries[count++] = Entry(AnimationKeys::KNOCK_OUT, false, 0.0f, current->GetFrameElapsed());
            fallChosen = true;
        }
    }
    // Also reached from lying with a body that stays, or from standing up: both fall again from
    // the start.
    if (!fallChosen)
        entries[count++] = Entry(AnimationKeys::KNOCK_OUT, false);
    if (BodyStays(unit))
        entries[count++] = unit.IsDead() ? Entry(AnimationKeys::DEATH, false) : Entry(AnimationKeys::AGONY, true);
    Play(m_owner, std::span<const AnimSequenceEntry>(entries.data(), count));
    if (CActorFxManager* fx = BattleFxOf(&unit))
        fx->StartRecordFx("Blood_Death.fx", 0b011, &unit);
}

void CStateUnitAnimKo::Exit(CState*)
{
    m_owner.GetUnit().SetKoLook(true);
}

void CStateUnitAnimKo::Vanish()
{
    SetArmyPainterStep(m_owner.GetUnit().GetModel(), false);
    if (CActorFxManager* fx = BattleFxOf(&m_owner.GetUnit()))
        fx->StartRecordFx("Blood_Vanish.fx", 0b001, &m_owner.GetUnit());
    m_vanishing = true;
    m_elapsedMs = 0;
    m_owner.Freeze();
}

void CStateUnitAnimKo::OnDeathAnimationEnded()
{
    // The flag keeps a second end signal from restarting the 5 s and the effect.
    if (!BodyStays(m_owner.GetUnit()) && !m_vanishing)
        Vanish();
}

bool CStateUnitAnimKo::Step(const Common::Dt& dt)
{
    if (!m_vanishing)
        return true;
    CActorUnit& unit = m_owner.GetUnit();
    // Tests the time before this step: with 100 ms steps, 50 steps sink the unit by 0.02 each, 1.0
    // in all, and the 51st hides it.
    if (m_elapsedMs <= VANISH_MS - 1)
    {
        m_elapsedMs += static_cast<std::uint32_t>(dt.ms);
        Math::LocalVector3 position = unit.GetPosition();
        position.z -= SINK_PER_S * (static_cast<float>(dt.ms) / 1000.0f);
        unit.SetPosition(position, false);
        return true;
    }
    // Hidden first, so the animation released by Unfreeze is not seen; no member is touched after
    // SetIdle, which leaves this state.
    unit.SetShown(false);
    m_owner.Unfreeze();
    m_owner.SetIdle();
    return true;
}

void CStateUnitAnimReversed::Enter(CState*)
{
    m_owner.SetRequestWord(0);
}

void PlayReversedSequence(CStateUnitAnimReversed& state, float timeS)
{
    state.m_timeS = timeS;
    CActorUnitAnim& anim = state.GetComponent();
    const float fall = anim.GetUnitAnimationLength(AnimationKeys::KNOCK_OUT);
    const float rise = anim.GetUnitAnimationLength(AnimationKeys::STAND_UP);
    // With a fall of 1 s and a rise of 1.5 s, 4 s leave 1.5 s lying; 2 s give -0.5, raised to 0,
    // and the sequence then outlasts the time asked for.
    float lying = timeS - fall - rise;
    if (lying < 0.0f)
        lying = 0.0f;
    std::array<AnimSequenceEntry, 3> entries;
    std::size_t count = 0;
    entries[count++] = Entry(AnimationKeys::KNOCK_OUT, false);
    if (lying > 0.0f)
        entries[count++] = Entry(AnimationKeys::AGONY, true, lying);
    entries[count++] = Entry(AnimationKeys::STAND_UP, false);
    state.m_started = Play(anim, std::span<const AnimSequenceEntry>(entries.data(), count));
}

void PlayDeathSequence(CStateUnitAnim& state)
{
    PlayOne(state.GetComponent(), Entry(AnimationKeys::DEATH, false));
    // In the knocked-out state this is the count Step sinks by, so a call while vanishing starts
    // the 5 s over.
    state.ResetTimer();
}

void PlayAgonyRecoverySequence(CStateUnitAnim& state)
{
    PlayOne(state.GetComponent(), Entry(AnimationKeys::STAND_UP, false));
    state.ResetTimer();
}

void CStateUnitAnimAid::Enter(CState*)
{
    PlayOne(m_owner, Entry(m_secondKind ? AnimationKeys::HEAL_SECOND : AnimationKeys::HEAL, true));
}

void CStateUnitAnimAid::Exit(CState*)
{
    EndLoop(m_owner, AnimationKeys::HEAL);
}

void CStateUnitAnimActivation::Enter(CState*)
{
    PlayOne(m_owner, Entry(AnimationKeys::ACTIVATING, true));
}

void CStateUnitAnimActivation::Exit(CState*)
{
    EndLoop(m_owner, AnimationKeys::ACTIVATING);
}

void CStateUnitAnimMove::Enter(CState*)
{
    const CActorUnit& unit = m_owner.GetUnit();
    const CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot();
    const bool walking = unit.GetMoveComponent()->IsRunning();  // the order's flag: the slower, walking pace
    // Chosen once on entry: a later change of pace or weapon slot shows only when the state is
    // entered again.
    const std::uint32_t key = walking || slot == nullptr ? AnimationKeys::WALK : slot->GetRunKey();
    PlayOne(m_owner, Entry(key, true));
}

void CStateUnitAnimCharge::Enter(CState*)
{
    PlayOne(m_owner, Entry(AnimationKeys::CHARGE, true));
}

void CStateUnitAnimCharge::PlayChargeStrike()
{
    // Replaces the charge loop without leaving the state; nothing here starts the loop again.
    PlayOne(m_owner, Entry(AnimationKeys::CHARGE_STRIKE, false));
}

void RequestAnimMove(CActorUnitAnim& anim)
{
    anim.Request(std::make_unique<CStateUnitAnimMove>(anim));
}

void RequestAnimReversed(CActorUnitAnim& anim)
{
    anim.Request(std::make_unique<CStateUnitAnimReversed>(anim));
}

void SetAnimAid(CActorUnitAnim& anim, bool pickUp)
{
    // Only the kind of state is compared, so a pick-up asked for during first aid keeps the first
    // aid loop.
    if (!anim.IsCurrentKind(CStateUnitAnimAid::KIND))
        anim.ChangeNow(std::make_unique<CStateUnitAnimAid>(anim, pickUp));
}

void SetAnimReversed(CActorUnitAnim& anim)
{
    anim.ChangeNow(std::make_unique<CStateUnitAnimReversed>(anim));
}
