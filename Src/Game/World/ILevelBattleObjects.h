#pragma once  // Src/Game/World/ILevelBattleObjects.h
#include <cstdint>

class CLevelNodeControlPoint;
class CLevelNodeScenarioCheckPoint;

// What the level's nodes ask of the battle that starts on them: their battle-start hooks make the battle's objects
// through it (a control point, a check point) and hand out what a scenario gives. The battle implements it; the
// objects it makes are the battle's, never the node's. Main thread only; valid during the battle-start pass.
class ILevelBattleObjects
{
public:
    // Makes the control point of the node and lists it in the battle.
    virtual void MakeControlPoint(const CLevelNodeControlPoint& node) = 0;
    // Makes the check point of the node and lists it in the battle.
    virtual void MakeCheckPoint(const CLevelNodeScenarioCheckPoint& node) = 0;
    // The battle is being built to restore a saved game (its scenario state comes from the save).
    virtual bool IsRestoringFromSave() const = 0;
    // Runs the scenario's scripts: the AI scripts, then "Data/3D/Levels/" + the scenario file, then its
    // "InitScenarioInternal" unless the battle is being restored from a save (the save holds what it set up).
    virtual void RunScenarioScripts(const char* scenarioFile) = 0;
    // Adds the bandages to every warband's count.
    virtual void GiveBandagesToWarbands(std::uint32_t bandages) = 0;

protected:
    ~ILevelBattleObjects() = default;
};
