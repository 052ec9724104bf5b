#pragma once  // Src/Game/Battle/CActorController.h
#include "Battle/CTurnCommandBuffer.h"

#include "Common/Containers/CList.h"
#include "StateMachine/CActor.h"

#include <cstdint>
#include <memory>

class CActorUnit;
class CActorWarband;
class GPCommand;
class ICommandUnit;

// The source of one warband's commands. Orders are pushed as they come; at each turn boundary the battle has
// the controller file them for the turn after next (FlushCommands), asks whether it holds the next turn
// (IsTurnReady), and has it execute that turn (ExecuteTurnCommands). Owned by its warband. Main thread only.
class CActorController : public CActor
{
public:
    static constexpr std::uint32_t MAX_PENDING = 128;

    // Deletes the pending commands and the turn buffer's.
    ~CActorController() override;

    // Stores the warband served; true.
    virtual bool SetOwner(CActorWarband*& owner);
    // Files the pending commands for the turn and empties the pending list.
    virtual void FlushCommands(std::int32_t turn) = 0;
    virtual bool IsTurnReady(std::int32_t turn) = 0;
    // The ControllerType value.
    virtual std::int32_t GetType() const = 0;
    // Human and AI controllers are local; their turns would be sent to a peer.
    virtual bool IsLocal() const = 0;
    // Told of every unit the warband creates. Base: nothing (the peer's and the replay's units never show
    // selection markers).
    virtual void OnUnitAdded(CActorUnit* unit);

    // Takes the command at the end of the pending list; destroys it when 128 are pending. Null is ignored.
    void PushCommand(std::unique_ptr<GPCommand> command);
    // Hands each command filed for the turn, in filing order, to its unit's ReceiveCommand, and executes each
    // command of no unit. The buffer keeps the commands.
    void ExecuteTurnCommands(std::int32_t turn);

    CTurnCommandBuffer& GetTurnBuffer() { return m_turnBuffer; }
    const CTurnCommandBuffer& GetTurnBuffer() const { return m_turnBuffer; }
    std::uint32_t NumPending() const { return m_pending.Count(); }
    CActorWarband* GetOwner() const { return m_owner; }

protected:
    // Walks the pending list newest first, keeps each unit's newest command (and, with keepQueued, every queued
    // command newer than it), files the kept ones oldest first for the turn, deletes the others, empties the list.
    // Units are told apart by their full index in the warband.
    void FileNewestPerUnit(std::int32_t turn, bool keepQueued);
    // Files every pending command in order.
    void FileAll(std::int32_t turn);
    // Deletes every pending command.
    void DropPending();
    // Lets the unit's selection markers show: the local controllers do it for their units.
    static void AllowMarkers(CActorUnit* unit);

    CList<GPCommand*, MAX_PENDING> m_pending;
    CTurnCommandBuffer m_turnBuffer;

    CActorWarband* m_owner = nullptr;
};

// The local player: only the newest command of each unit of a turn is filed.
class CActorControllerHuman : public CActorController
{
public:
    void FlushCommands(std::int32_t turn) override { FileNewestPerUnit(turn, false); }
    bool IsTurnReady(std::int32_t) override { return true; }
    std::int32_t GetType() const override { return 0; }
    bool IsLocal() const override { return true; }
    // The unit's selection markers may show.
    void OnUnitAdded(CActorUnit* unit) override;
};

// The computer: a unit's newest immediate command and every queued command after it are filed.
class CActorControllerAI : public CActorController
{
public:
    void FlushCommands(std::int32_t turn) override { FileNewestPerUnit(turn, true); }
    bool IsTurnReady(std::int32_t) override { return true; }
    std::int32_t GetType() const override { return 2; }
    bool IsLocal() const override { return true; }
    // The unit's selection markers may show.
    void OnUnitAdded(CActorUnit* unit) override;
};

// A replay: nothing feeds it, so it files and executes nothing.
class CActorControllerReplay : public CActorController
{
public:
    void FlushCommands(std::int32_t) override { DropPending(); }
    bool IsTurnReady(std::int32_t) override { return true; }
    std::int32_t GetType() const override { return 3; }
    bool IsLocal() const override { return false; }
};

// The controller of a ControllerType: human, network (CActorControllerNetwork), AI or replay; none (one log line)
// for any value outside 0..3.
std::unique_ptr<CActorController> CreateController(std::int32_t type);
