-- The scenario of the sunken keep. The battle calls InitScenarioInternal once when it starts; a battle restored
-- from a saved game runs this file again but not InitScenarioInternal: the saved game holds what it set up.
-- So this file only defines, and every set-up happens in InitScenarioInternal. A saved game names the functions
-- it holds by where this file puts them, so the callbacks are defined here, at top level.

ScenarioInitCount = 0

-- The exploration timer's: one more second spent exploring.
function OnExplorationSecond()
    ExplorationSeconds = ExplorationSeconds + 1
end

-- The reinforcement timer's, once the keep is reached.
function OnReinforcementCall()
    ReinforcementCalls = ReinforcementCalls + 1
end

-- The outer gate's callbacks, each with the gate's record before the unit.
function OnGateEntered(gate, unit)
    gate.entered = gate.entered + 1
end

function OnGateLeft(gate, unit)
    gate.left = gate.left + 1
end

function InitScenarioInternal()
    ScenarioInitCount = ScenarioInitCount + 1

    ExplorationSeconds = 0
    ExplorationTimer = Timer(1.0, OnExplorationSecond)
    ExplorationTimer:Start()
    ReinforcementCalls = 0
    ReinforcementTimer = Timer(30.0, OnReinforcementCall)

    -- The outer gate lies around the home start point: the warband sets out from inside it.
    OuterGate = { name = "outer gate", entered = 0, left = 0 }
    OuterGateArea = TriggerArea(8, -40, -40, 0)
    OuterGateArea:SetEnterCallBack(OnGateEntered, OuterGate)
    OuterGateArea:SetExitCallBack(OnGateLeft, OuterGate)

    Objectives = {
        { name = "Reach the keep", done = false },
        { name = "Hold the keep", done = false },
    }
    Objectives.all = Objectives
    -- Made here, so a saved game cannot name it in this file: it does not come back from one.
    Objectives.describe = function(index)
        return Objectives[index].name
    end

    KeepWatcher = Watcher:new("keep")
end
