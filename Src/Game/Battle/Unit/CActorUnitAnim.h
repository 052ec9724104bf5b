#pragma once  // Src/Game/Battle/Unit/CActorUnitAnim.h
#include "StateMachine/CActor.h"
#include "StateMachine/CState.h"

#include "Common/Containers/CList.h"
#include "Platform/Havok/AnimationControl.h"

#include <cstdint>
#include <memory>
#include <vector>

class CActorAnimSequence;
class CActorUnit;
class CStateUnitAnim;
struct AnimControl;

// The fade of one animation control is the animation kit's ease record, with its two operations.
using AnimationFade = Havok::AnimationFade;
using Havok::StartAnimFadeIn;
using Havok::StartAnimFadeOut;

// The unit's animation states, with at most one state held back while the current one cannot be left; the current
// animation sequence, stepped in the fixed step, and the replaced ones fading out; and, while no sequence plays,
// the stance of the current weapon slot. The model only plays: every length comes from the unit's timing table.
// Owned by its unit. Main thread only.
class CActorUnitAnim : public CActor
{
public:
    static constexpr std::uint32_t MAX_FADING = 128;
    static constexpr float FADE_S = 0.4f;

    explicit CActorUnitAnim(CActorUnit& owner);
    ~CActorUnitAnim() override;

    // The machine's step, the clock, then (unless frozen) the current sequence: stepped, or moved to the fading
    // list once finished. True.
    bool Step(const Common::Dt& dt) override;
    // Nothing while frozen or while the battle is paused; otherwise the current sequence or the stance, then the
    // fading sequences. True.
    bool Update(const Common::Dt& dt) override;
    // The current sequence stopped, signalled and deleted, the stances removed, the fading sequences deleted, the
    // pending state deleted, then the machine's Clear.
    void Clear() override;

    // Takes the sequence in every case. Frozen: it is stopped and deleted, false. Otherwise it becomes current; the
    // previous one is finished, signalled, stopped and faded out, and its overruns move the new one's clocks.
    // A full fading list drops the old sequence (logged once per battle); one whose call is under way is deleted
    // after that call.
    bool PlaySequence(CActorAnimSequence* sequence);
    // [opt] none when no sequence plays.
    CActorAnimSequence* GetCurrentSequence() const { return m_current.get(); }
    // A number given to each sequence that becomes current, never reused (0 while none plays): a state that must
    // know whether its sequence still plays keeps this, not a pointer to a sequence that may be deleted.
    std::uint32_t GetCurrentSequenceSerial() const { return m_current != nullptr ? m_currentSerial : 0; }
    std::uint32_t GetFadingCount() const { return m_fading.Count(); }
    // The length in seconds of an animation of the unit's skin; 0 for one it does not have.
    float GetUnitAnimationLength(std::uint32_t key) const;
    // [opt] the stance controls of slot 1 and slot 2.
    AnimControl* GetStanceControl(std::int32_t slot) const { return slot == 1 ? m_stance1 : m_stance2; }

    // The knocked-out and the activation states, now or pending, as RequestIdle.
    void RequestKo();
    void RequestActivation();
    bool IsKo() const;
    // A request word the fall states clear.
    std::uint32_t GetRequestWord() const { return m_requestWord; }
    void SetRequestWord(std::uint32_t word) { m_requestWord = word; }

    CActorUnit& GetUnit() const { return m_owner; }

    // Idle now when the machine is empty or its state can be left (the pending state deleted); otherwise idle
    // replaces the pending state.
    void RequestIdle();
    // Idle now, whatever the current state.
    void SetIdle();
    bool IsIdle() const;
    // Stops (stun, knock-out) and resumes the animation.
    void Freeze();
    void Unfreeze();

    bool IsFrozen() const { return m_frozen; }
    bool IsFighting() const { return m_fighting; }
    void SetFighting(bool fighting) { m_fighting = fighting; }
    // Seconds since idle was last entered.
    float GetClock() const { return m_clockS; }
    void ResetClock() { m_clockS = 0.0f; }
    // [opt] none when no request waits.
    CStateUnitAnim* GetPendingState() const { return m_pending.get(); }

    // Changes to the state now, or keeps it as the pending state when the current one cannot be left.
    void Request(std::unique_ptr<CStateUnitAnim> state);
    // Changes to the state at once, whatever the current one.
    void ChangeNow(std::unique_ptr<CStateUnitAnim> state);

private:
    // Into the fading list; a full list drops the sequence.
    void AppendFading(CActorAnimSequence* sequence);
    // Stops and deletes it, or waits while a call of it is under way.
    void Drop(CActorAnimSequence* sequence);
    void DeleteDropped();
    // The sequences and the stance of one frame; nothing while frozen or paused.
    void UpdateSequences(const Common::Dt& dt);
    void UpdateStance();
    // The sequence paused (0) or resumed, and both stances at that speed.
    void SetPlaybackSpeed(float speed);

    float m_clockS = 0.0f;
    CActorUnit& m_owner;
    bool m_frozen = false;
    std::unique_ptr<CStateUnitAnim> m_pending;
    AnimControl* m_stance1 = nullptr;
    AnimControl* m_stance2 = nullptr;
    std::unique_ptr<CActorAnimSequence> m_current;
    std::uint32_t m_currentSerial = 0;
    std::uint32_t m_lastSerial = 0;
    CList<CActorAnimSequence*, MAX_FADING> m_fading;  // owned
    std::vector<CActorAnimSequence*> m_dropped;        // owned; deleted once their calls have returned
    bool m_fullLogged = false;
    bool m_fighting = false;
    std::uint32_t m_requestWord = 0;
};

// Base of the animation states.
class CStateUnitAnim : public CState
{
public:
    explicit CStateUnitAnim(CActorUnitAnim& owner, std::int32_t kind = 0) : CState(kind), m_owner(owner) {}
    bool Step(const Common::Dt& dt) override;
    bool Update(const Common::Dt& dt) override;
    // Whether a request may replace this state now. Base: true.
    virtual bool CanLeave() const;
    CActorUnitAnim& GetComponent() const { return m_owner; }
    // A one-shot sequence played for this state restarts its timer. Base: nothing.
    virtual void ResetTimer() {}

protected:
    CActorUnitAnim& m_owner;
};

// No animation sequence: the stance of the current weapon slot plays.
class CStateUnitAnimIdle final : public CStateUnitAnim
{
public:
    static constexpr std::int32_t KIND = 1;
    explicit CStateUnitAnimIdle(CActorUnitAnim& owner) : CStateUnitAnim(owner, KIND) {}
    void Enter(CState* previous) override;

private:
    float m_elapsed = 0.0f;
};
