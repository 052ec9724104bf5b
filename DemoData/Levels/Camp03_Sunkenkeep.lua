-- The scenario of the sunken keep. The battle calls InitScenarioInternal once when it starts; a battle restored
-- from a saved game runs this file again but not InitScenarioInternal: the saved game holds what it set up.
-- So this file only defines, and every set-up happens in InitScenarioInternal. A saved game names the functions
-- it holds by where this file puts them, so the callbacks are defined here, at top level.

ScenarioInitCount = 0

-- The chest's model: the level tile prototype of "3D/Props/Chest_01.fbx" (its GUID is the hash of that path).
CHEST_GUID = 494500227
CHEST_RUNES = 2

-- The keep's guards: the units of "CAMP_Enemy_Map3.warband" in order, each at its post; the first is the warlord
-- who leads them, before the keep's south-west face, and the others watch its north and east walls, out of reach of
-- a warband that comes at him by the gate (a guard takes on foes within 14 metres, Guards.lua).
GUARD_POSTS = {
    { record = "Unit_Tyrrak_Warlord", x = 6, y = 6, z = 0 },
    { record = "Unit_Tyrrak_Shaman", x = 4, y = 24, z = 0 },
    { record = "Unit_Ukra_Brute", x = 24, y = 4, z = 0 },
    { record = "Unit_Ukra_Hexer", x = -4, y = 22, z = 0 },
    { record = "Unit_Tyrrak_Slinger", x = 22, y = -4, z = 0 },
}
LEADER_RECORD = "Unit_Tyrrak_Warlord"
ENEMY_SEARCH = 400
AGONY_EVENT = 17
DEATH_EVENT = 23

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

-- The keep's gate, between the start and the keep: the first of the player's units to enter it starts a short cut
-- scene, once: a fade to black of a second, then between the black bands the camera over the gate and the
-- warband's leader (the scenario's first slot) walking on.
function OnKeepGateEntered(gate, unit)
    if gate.played or unit:GetWarband() ~= 0 then
        return
    end
    gate.played = true
    local x, y = unit:GetPosition()
    local scene = Kinematic(true, false, false, 1.0)
    scene:AddCamKeyFix(x - 10, y - 10, 12, x, y, 0, 0)
    scene:AddCamKeyLinear(x - 4, y - 14, 10, x + 6, y + 6, 0, 2.5)
    scene:AddCmdUnitMoveTo(1, x + 4, y + 4, 0, true, 0.2)
    scene:AddCmdStopKinematic(3, "OnGateSceneEnd")
    SK(scene)
end

function OnGateSceneEnd()
    GateSceneEnded = GateSceneEnded + 1
end

-- The briefing, after the first second of fight.
function OnBriefing()
    BriefingTimer:Stop()
    DisplayMessage("Map_Camp03_Sunkenkeep:Briefing")
    BriefingVoice = Sound("Voice_Briefing")
    BriefingVoice:Play()
end

-- The chest's activation callback: opened once, it gives its opener's warband runes, its glow goes and a message
-- says what it held.
function OnChestOpened(chest)
    if chest.opened then
        return
    end
    chest.opened = true
    local user = chest.object:GetUser()
    if user ~= nil then
        GiveArmorRunes(user, CHEST_RUNES)
    end
    HighLightActivableById(chest.id, false)
    DisplayMessage("Map_Camp03_Sunkenkeep:Chest")
end

-- The end screen's texts of this map (FinishScenario, Script/AI/Ending.lua).
END_TEXTS = { victory = "Map_Camp03_Sunkenkeep:Victory", defeat = "Map_Camp03_Sunkenkeep:Defeat" }

-- The warlord falls: into agony or dead.
function OnLeaderAgony(watch, event)
    watch.falls = watch.falls + 1
    FinishScenario(true, END_TEXTS)
end

-- Lost when every one of the player's units lies in agony at once: the falling one, whose agony is being decided,
-- counts as fallen.
function OnPlayerAgony(fallen, event)
    for _, unit in ipairs(GetPlayerUnits()) do
        if unit ~= fallen.unit and not unit:IsInAgony() then
            return
        end
    end
    FinishScenario(false, END_TEXTS)
end

function OnGuardsSecond(guards)
    GuardsThink(guards)
end

-- The guards: the set-up's own units when it named them, else the record's units spawned at their posts.
function SetUpGuards()
    Guards = {}
    local scout = GetPlayerUnits()[1]
    local found = scout ~= nil and scout:GetEnemyInArea(ENEMY_SEARCH) or {}
    if found[1] == nil then
        for index, post in ipairs(GUARD_POSTS) do
            local unit = SpawnUnit(post.record, post.x, post.y, post.z)
            if unit ~= nil then
                table.insert(Guards, KeepGuard:new(unit, post.x, post.y, post.z))
                if index == 1 then
                    Leader = unit
                end
            end
        end
    else
        for _, unit in ipairs(found) do
            local x, y, z = unit:GetPosition()
            table.insert(Guards, KeepGuard:new(unit, x, y, z))
            if Leader == nil and unit:GetDataSheetName() == LEADER_RECORD then
                Leader = unit
            end
        end
    end
    GuardsTimer = Timer(1.0, OnGuardsSecond, Guards)
    GuardsTimer:Start()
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

    KeepGate = { played = false }
    GateSceneEnded = 0
    KeepGateArea = TriggerArea(5, -16, -16, 0)
    KeepGateArea:SetEnterCallBack(OnKeepGateEntered, KeepGate)

    SetExplorationMusic("exploration")
    SetFightMusic("fight")
    ScenarioOver = false
    BriefingTimer = Timer(1.0, OnBriefing)
    BriefingTimer:Start()
    ShowObjective(0, 0, 0)

    -- The chest by the west wall, out of the guards' reach, glowing until it is opened: 2 to 4 bandages, then
    -- runes from its callback.
    Chest = { opened = false }
    Chest.object = Activable(-24, -16, 0, 0, 0, 0, 1, 0, -1, 0, CHEST_GUID, 1.5, 1, 0, 1, 3, 4, 2)
    Chest.id = 0  -- the battle numbers its activables from 0 as they are made: the chest is the first
    Chest.object:SetActivationCallback(OnChestOpened, Chest)
    HighLightActivableById(Chest.id, true)

    SetUpGuards()
    if Leader ~= nil then
        -- The callbacks live as long as their objects: kept here for the whole battle.
        LeaderWatch = { falls = 0 }
        LeaderFalls = {
            RegisterUnitEvent(Leader, AGONY_EVENT, OnLeaderAgony, LeaderWatch),
            RegisterUnitEvent(Leader, DEATH_EVENT, OnLeaderAgony, LeaderWatch),
        }
    end
    PlayerFalls = {}
    for _, unit in ipairs(GetPlayerUnits()) do
        local fallen = { unit = unit }
        table.insert(PlayerFalls, fallen)
        fallen.callback = RegisterUnitEvent(unit, AGONY_EVENT, OnPlayerAgony, fallen)
    end
end
