#pragma once  // Src/Game/Battle/Unit/CActorUnitBasic.h
#include "StateMachine/CActor.h"
#include "StateMachine/CState.h"

#include <cstdint>

class CActorAnimSequence;
class CActorUnit;
class CStateUnitUseSkill;

// The unit's action machine: what it does on its own or on an order (idle, moving, attacking, using a skill
// ...). It advances only while the unit's battle, physical and mental conditions allow it. Owned by its unit.
// Main thread only.
class CActorUnitBasic : public CActor
{
public:
    explicit CActorUnitBasic(CActorUnit& owner) : m_owner(owner) {}
    CActorUnit& GetUnit() const { return m_owner; }

    bool IsIdle() const;
    void SetIdle();
    // Walking to the point of the unit's move order.
    bool IsMoving() const;
    void SetMove();
    // Under a charm (the charmed state).
    bool IsCharmed() const;
    // Fighting the unit's target: on an attack order (distance or hand to hand by the slot's mode), or in
    // defence after the idle state's engagement.
    void SetAttackDistance();
    void SetAttackHandToHand();
    void SetDefendDistance();
    void SetDefendHandToHand();
    bool IsDefendingHandToHand() const;
    // A new skill use becomes the action state; none (one log line) when the machine refuses it. The caller then
    // gives it its skill and target.
    CStateUnitUseSkill* SetUseSkill();
    bool IsUsingSkill() const;
    // [opt] The current skill use, none in any other state.
    CStateUnitUseSkill* GetUseSkill() const;
    bool IsCharging() const;
    // Holding the control point of the unit's use-object order.
    void SetInfluencePoint();
    // The support states: raising the target from agony, first aid on it, working the unit's activable, asleep.
    bool IsPickingUp() const;
    void SetPickUp();
    bool IsGivingFirstAid() const;
    void SetFirstAid();
    bool IsUsingActivable() const;
    void SetUseActivable();
    bool IsSleeping() const;

private:
    // Changes to the new state; one the machine refuses is deleted.
    void ChangeToNew(CState* state);

    CActorUnit& m_owner;
};

// Interruption reasons, by their senders.
enum UnitInterruptReason : std::uint32_t
{
    INTERRUPT_STUN = 0,
    INTERRUPT_SLEEP = 1,
    INTERRUPT_DISARM = 2,
    INTERRUPT_FEAR = 3,
    INTERRUPT_REVERSED = 4,
    INTERRUPT_SILENCE_ALIAS = 5,  // answered as silence
    INTERRUPT_PROVOKED = 6,
    INTERRUPT_HINDER = 7,
    INTERRUPT_SILENCE = 8,
    INTERRUPT_STUN_ALIAS = 9,  // answered as stun
    INTERRUPT_ROUT = 10,
    INTERRUPT_AGONY = 11,
    INTERRUPT_DEATH = 12,
};

// Base of the action states.
class CStateUnit : public CState
{
public:
    explicit CStateUnit(CActorUnitBasic& owner, std::int32_t kind = 0) : CState(kind), m_owner(owner) {}

    bool Step(const Common::Dt& dt) override;
    bool Update(const Common::Dt& dt) override;
    // The unit is being interrupted; true when the state suspended the command queue. Base: false.
    virtual bool OnInterrupt(std::uint32_t reason);
    // The attack animation reached its strike. Base: nothing.
    virtual void OnAttackStrike(std::int32_t first, std::int32_t second);
    // Signals of the unit's animation sequence, with the animation ids (-1 where there is no second one). Base:
    // nothing. Entry end comes from the frame side: its handlers must not change simulation state.
    virtual void OnAnimationEnd(CActorAnimSequence* sequence, std::int32_t first, std::int32_t second);
    virtual void OnSequenceTransition(CActorAnimSequence* sequence, std::int32_t first, std::int32_t second);
    virtual void OnSequenceEntryStart(CActorAnimSequence* sequence, std::int32_t first, std::int32_t second);
    virtual void OnSequenceEntryEnd(CActorAnimSequence* sequence, std::int32_t first, std::int32_t second);
    virtual void OnSequenceSignal(CActorAnimSequence* sequence, std::int32_t first, std::int32_t second);

protected:
    CActorUnitBasic& GetComponent() const { return m_owner; }
    CActorUnit& GetUnit() const { return m_owner.GetUnit(); }

private:
    CActorUnitBasic& m_owner;
};

// Standing, with nothing to do. Interrupted, it hands the command queue to the condition that interrupts it:
// suspended by a stun or a reversal; suspended, cleared and its order cancelled by sleep, charm, fear,
// provocation and agony; cleared and cancelled, without a lock, by rout and death.
class CStateUnitIdle final : public CStateUnit
{
public:
    static constexpr std::int32_t KIND = 1;
    explicit CStateUnitIdle(CActorUnitBasic& owner) : CStateUnit(owner, KIND) {}
    void Enter(CState* previous) override;
    // The engagement: the first enemy of the opposing active list within the slot's reach becomes the target,
    // and the unit defends against it.
    bool Step(const Common::Dt& dt) override;
    bool OnInterrupt(std::uint32_t reason) override;
};

// Walking on a move order: the movement component walks, this state finishes the order once the walk has ended
// (the movement mode is none); the queue then starts the next order or sends the unit back to idle. A running
// unit's weapons are hidden for the whole move when its slot may hide them. Interruptions during a move are the
// movement component's to answer, so this state answers none.
class CStateUnitMove final : public CStateUnit
{
public:
    static constexpr std::int32_t KIND = 2;
    explicit CStateUnitMove(CActorUnitBasic& owner) : CStateUnit(owner, KIND) {}
    void Enter(CState* previous) override;
    void Exit(CState* next) override;
    bool Step(const Common::Dt& dt) override;
};

// The interruption answers that take the command queue: suspend (true), or clear and cancel (false), or both.
// Shared by the action states and the movement component.
bool SuspendQueue(CActorUnit& unit);
bool SuspendClearAndCancel(CActorUnit& unit);
bool SuspendAndCancel(CActorUnit& unit);
// Cleared, cancelled, then suspended: the order waits (status 2) and starts again once the lock ends. True.
bool ClearCancelAndSuspend(CActorUnit& unit);
bool ClearAndCancel(CActorUnit& unit);
// How a state answers the three groups of interruption reasons: a hold that keeps the unit where it is (stun,
// knock-over), a condition that takes it over (sleep or charm, fear, provocation, agony), and its loss to the
// battle (rout, death). Every other reason leaves the queue alone (false).
struct InterruptAnswers
{
    bool (*hold)(CActorUnit& unit);
    bool (*takeover)(CActorUnit& unit);
    bool (*loss)(CActorUnit& unit);
};
bool AnswerInterrupt(CActorUnit& unit, std::uint32_t reason, const InterruptAnswers& answers);

// The current slot's weapons put away and back, for slots that may hide them.
void HideWeapons(CActorUnit& unit);
void ShowWeapons(CActorUnit& unit);
