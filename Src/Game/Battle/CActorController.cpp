#include "Battle/CActorController.h"

#include "Battle/BattleInit.h"
#include "Battle/CActorControllerNetwork.h"
#include "Battle/GPCommand.h"
#include "Battle/ICommandUnit.h"
#include "Battle/UnitRef.h"
#include "Battle/Unit/CActorUnit.h"

#include "Common/DebugOutput.h"

#include <algorithm>
#include <array>

CActorController::~CActorController()
{
    DropPending();
}

bool CActorController::SetOwner(CActorWarband*& owner)
{
    m_owner = owner;
    return true;
}

void CActorController::OnUnitAdded(CActorUnit*)
{
}

void CActorControllerHuman::OnUnitAdded(CActorUnit* unit)
{
    AllowMarkers(unit);
    if (unit != nullptr)
        unit->SetSelected(false);
}

void CActorControllerAI::OnUnitAdded(CActorUnit* unit)
{
    AllowMarkers(unit);
}

void CActorController::AllowMarkers(CActorUnit* unit)
{
    if (unit != nullptr)
        unit->SetAllowedMarkers(CMovableObject::ALL_MARKERS);
}

void CActorController::PushCommand(std::unique_ptr<GPCommand> command)
{
    if (command == nullptr)
        return;
    if (m_pending.Count() >= MAX_PENDING)
    {
        Common::DebugPrint("PushCommand: %u commands pending, command of type %d dropped\n", m_pending.Count(),
                           static_cast<int>(command->GetType()));
        return;  // the order is lost with the unique_ptr
    }
    if (const ICommandUnit* unit = command->GetUnit(); unit != nullptr && MakeUnitRef(unit) == NO_UNIT_REF)
    {
        // Filed, it would reach another unit on a peer and in a replay.
        Common::DebugPrint("PushCommand: unit %d of warband %d cannot be named in a command, command of type %d "
                           "dropped\n",
                           unit->GetCommandUnitIndex(), unit->GetCommandWarbandIndex(),
                           static_cast<int>(command->GetType()));
        return;
    }
    command->ForgetUnnamedTarget();
    m_pending.InsertAt(m_pending.Count(), command.release());
}

void CActorController::ExecuteTurnCommands(std::int32_t turn)
{
    // Work on a copy: a unit or the battle reacting to a command may file more into the buffer while we walk. Most
    // turns hold no command, and those need no copy.
    const TurnCommandList& filed = m_turnBuffer.FindTurn(turn);
    if (filed.commands.Count() == 0)
        return;
    CList<GPCommand*, TurnCommandList::MAX_COMMANDS> commands;
    commands.AppendAll(filed.commands);
    for (std::uint32_t i = 0; i < commands.Count(); ++i)
    {
        GPCommand* command = commands.At(i);
        if (command == nullptr)
            continue;
        if (ICommandUnit* unit = command->GetUnit())
            unit->ReceiveCommand(*command);
        else
            command->Execute();
    }
}

// One pass from the newest pending command to the oldest. A unit is noted once its newest kept immediate command
// is seen (with keepQueued) or its newest command of any kind (without); everything older of a noted unit is
// dropped. Kept commands are inserted at the front, so they come out oldest first, as they were pushed. A command
// of no unit has nothing to compare and is kept on its own.
void CActorController::FileNewestPerUnit(std::int32_t turn, bool keepQueued)
{
    if (m_pending.Count() == 0)
        return;  // nothing to file: no work list is cleared for it
    std::array<std::int32_t, MAX_PENDING> noted{};
    std::uint32_t numNoted = 0;
    CList<GPCommand*, MAX_PENDING> kept;

    for (std::uint32_t i = m_pending.Count(); i-- > 0;)
    {
        GPCommand* command = m_pending.At(i);
        const ICommandUnit* unit = command->GetUnit();
        if (unit == nullptr)
        {
            kept.InsertAt(0, command);
            continue;
        }
        const std::int32_t unitIndex = unit->GetCommandUnitIndex();
        const auto notedEnd = noted.begin() + numNoted;
        if (std::find(noted.begin(), notedEnd, unitIndex) != notedEnd)
        {
            delete command;
            continue;
        }
        kept.InsertAt(0, command);
        if (!(keepQueued && command->IsQueued()))
            noted[numNoted++] = unitIndex;  // at most one entry per pending command, so it never overflows
    }
    m_pending.Clear();

    for (std::uint32_t i = 0; i < kept.Count(); ++i)
        m_turnBuffer.AddCommand(std::unique_ptr<GPCommand>(kept.At(i)), turn);
}

void CActorController::FileAll(std::int32_t turn)
{
    for (std::uint32_t i = 0; i < m_pending.Count(); ++i)
        m_turnBuffer.AddCommand(std::unique_ptr<GPCommand>(m_pending.At(i)), turn);
    m_pending.Clear();
}

void CActorController::DropPending()
{
    for (std::uint32_t i = 0; i < m_pending.Count(); ++i)
        delete m_pending.At(i);
    m_pending.Clear();
}

std::unique_ptr<CActorController> CreateController(std::int32_t type)
{
    switch (type)
    {
    case static_cast<std::int32_t>(ControllerType::Human):
        return std::make_unique<CActorControllerHuman>();
    case static_cast<std::int32_t>(ControllerType::AI):
        return std::make_unique<CActorControllerAI>();
    case static_cast<std::int32_t>(ControllerType::Replay):
        return std::make_unique<CActorControllerReplay>();
    case static_cast<std::int32_t>(ControllerType::Network):
        return std::make_unique<CActorControllerNetwork>();
    default:
        Common::DebugPrint("CreateController: unknown controller type %d, no controller\n", type);
        return nullptr;
    }
}
