#pragma once  // Src/Game/Battle/ICommandUnit.h
#include "Common/Math/FixedVector3.h"

#include <cstdint>

class CActorUnit;
class GPCommand;

// What the gameplay commands and the controllers need of a unit: where it stands in its warband, its command
// entry point, and the orders the commands carry out. The unit actor implements it; tests use fakes. Main thread
// only.
class ICommandUnit
{
public:
    // The index of its warband in the battle, and its position in that warband's list of all its units.
    virtual std::int32_t GetCommandWarbandIndex() const = 0;
    virtual std::int32_t GetCommandUnitIndex() const = 0;
    // The unit actor behind it, through which orders reach their targets; none for a stand-in, which then counts
    // as no target.
    virtual CActorUnit* GetCommandActor() = 0;

    // Takes a command at its turn: queues a copy of it (Clone), or carries a stance change out at once. The
    // command stays its sender's.
    virtual void ReceiveCommand(const GPCommand& command) = 0;

    // The orders. speed 0 means the unit's own walking speed; an action code names a skill slot (9 to 14 for the
    // skills 1 to 6 of the scripts); a target may be none. moveMode asks for running; controlPoint says the object
    // is a control point.
    virtual void OrderMove(const Math::FixedVector3& destination, bool moveMode, float speed) = 0;
    virtual void OrderAttack(ICommandUnit* target) = 0;
    virtual void OrderActionTarget(std::int32_t kind, ICommandUnit* target) = 0;
    virtual void OrderSkillOnUnit(std::int32_t actionCode, ICommandUnit* target) = 0;
    virtual void OrderSkillOnGround(std::int32_t actionCode, const Math::FixedVector3& point) = 0;
    virtual void OrderUseObject(std::int32_t objectId, bool controlPoint) = 0;
    // Flips the unit's stance flag.
    virtual void SwitchStance() = 0;

protected:
    ~ICommandUnit() = default;
};
