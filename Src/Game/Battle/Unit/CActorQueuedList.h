#pragma once  // Src/Game/Battle/Unit/CActorQueuedList.h
#include "StateMachine/CActor.h"

#include "Common/Containers/CList.h"
#include "Common/Math/LocalVector3.h"

#include <cstdint>
#include <memory>

class CActorUnit;
class GPCommand;
enum class GPCommandStatus : std::int32_t;

// A unit's orders: the one it carries out now (the current command) and at most six waiting behind it. Commands
// arrive at the turn the lockstep scheduler executes them, so every decision here is the same on every peer. The
// queue starts commands, reports each status change as a CEventCommand, drops finished ones and sends the unit back
// to idle when nothing is left. States that take control away from the unit suspend the queue (a lock count);
// while it is locked nothing new starts. Owns every command handed to it. Owned by its unit; main thread only.
class CActorQueuedList : public CActor
{
public:
    static constexpr std::uint32_t CAPACITY = 128;
    static constexpr std::uint32_t MAX_QUEUED = 6;

    // What the order display shows of a command: its type (-1 for none), a point, a unit and a node index.
    struct CommandDescription
    {
        std::int32_t type = -1;
        Math::LocalVector3 position;
        CActorUnit* unit = nullptr;
        std::int32_t node = -1;
    };

    CActorQueuedList();
    // Deletes the current command and every queued one.
    ~CActorQueuedList() override;

    // The machine's clear, then ClearQueue; the current command stays.
    void Clear() override;
    // The machine's step, then Update. True.
    bool Step(const Common::Dt& dt) override;
    using CActor::Update;

    // Keeps the unit [not null] and starts empty and unlocked. True. Called once, by the unit's Init.
    bool SetOwner(CActorUnit* owner);
    // Takes a new order, or deletes it when it is not taken: outside the fight state (but for a scripted unit),
    // a seventh queued order (failure 26 for a local, non-scripted unit), an order equal to the one it would
    // follow. An immediate order replaces the current one unless that cannot be interrupted; while the battle is
    // paused it waits (status 2, no event) instead of starting. Nothing without a battle.
    void AddCommand(std::unique_ptr<GPCommand> command);
    // Deletes every queued command, last first; the current one stays.
    void ClearQueue();
    // Deletes the queued command at that position (0 the first behind the current one); false, nothing done, for
    // a position not below NumQueued().
    bool RemoveQueued(std::uint32_t position);
    // Whether an immediate order may replace the current one now: not while the unit charges or casts a skill
    // (its preparation or cast phase).
    bool CanReplaceCurrent() const;
    // Whether the immediate order replaces the current one (the queued ones are dropped in every case). False
    // when it equals the current one (the caller deletes it) or when the current one cannot be interrupted (the
    // order then waits as the only queued one and command is emptied).
    bool AcceptsImmediate(std::unique_ptr<GPCommand>& command);
    // Once per fixed step: starts, retries and drops commands by the current one's status. Nothing while the
    // battle is paused.
    void Update();

    // Sets the current command's status and posts a CEventCommand; nothing without a current command.
    void SetCommandStatus(GPCommandStatus status);
    // Marks the current command finished unless it was cancelled or refused; without one, sends the unit's action
    // machine to idle.
    void FinishCurrentCommand();
    // A state takes control away from the unit: one more lock, and the current command waits (status 2).
    void Suspend();
    // That state ends: one lock less; the queue unlocks when none is left.
    void Release();

    // The icon key of an order for the order display, at most 127 characters in buffer (cleared first). Without
    // a command: "OrdersAttack" when showAttack and the unit attacks.
    void GetOrderIconName(const GPCommand* command, char (&buffer)[128], bool showAttack) const;
    // What the order display shows of a command; without one and with showAttack, the unit's attack target.
    CommandDescription DescribeCommand(const GPCommand* command, bool showAttack) const;

    // The elapsed and total time of what the unit is doing, for the order display (both 0 when nothing applies):
    // the fight's shown time and strike period in milliseconds while a running attack order, or no running order
    // with the attack machine not stopped, leaves the unit fighting; a skill order's progress in milliseconds
    // while the unit uses the skill; the seconds worked and needed of a running pick-up or first-aid order in its
    // state once the work has begun. Outputs cleared first.
    void GetActionTimers(float& outElapsed, float& outTotal) const;

    // [opt] The current command.
    GPCommand* GetCurrentCommand() const { return m_current; }
    std::uint32_t NumQueued() const { return m_queued.Count(); }
    // [Limit: index < NumQueued()]
    GPCommand* GetQueued(std::uint32_t index) const { return m_queued.At(index); }
    bool IsLocked() const { return m_locked; }
    std::int32_t GetLockCount() const { return m_lockCount; }

private:
    // The current command is deleted and the command becomes current.
    void MakeCurrent(GPCommand* command);
    void Append(GPCommand* command);
    // Sends the unit's action machine to idle unless it is there already.
    void ReturnToIdle();
    bool IsBattlePaused() const;

    CActorUnit* m_owner = nullptr;
    GPCommand* m_current = nullptr;        // owned
    CList<GPCommand*, CAPACITY> m_queued;  // owned, in arrival order
    bool m_locked = false;
    std::int32_t m_lockCount = 0;
};
