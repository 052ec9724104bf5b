-- The scenario of Gatehold. The battle calls InitScenarioInternal once when it starts; a battle restored from a
-- saved game runs this file again but not InitScenarioInternal: the saved game holds what it set up. So this file
-- only defines, and every set-up happens in InitScenarioInternal. A saved game names the functions it holds by
-- where this file puts them, so the callbacks are defined here, at top level.

-- The Ukra: three of the war camp "CAMP_Enemy_Map2.warband", behind the wall (y = 10). The first two watch the
-- gate from just inside it, the third guards the shrine (the level's control point, at (0, 30)).
DEFENDER_POSTS = {
    { record = "Unit_Ukra_Hexer", x = 3, y = 16, z = 0 },
    { record = "Unit_Ukra_Stalker", x = -2, y = 14, z = 0 },
    { record = "Unit_Ukra_Brute", x = 0, y = 28, z = 0 },
}
WATCH_COUNT = 2
ENEMY_SEARCH = 400

-- The gate ("Gate_Main", closed at the start) gives way once one of the warband's units stands near it, looked at
-- each second (the warband's column starts close to the gate, and a unit that starts inside an area never enters
-- it).
GATE_NAME = "Gate_Main"
GATE_X = 0
GATE_Y = 9
GATE_RADIUS = 4

-- The shrine is held once the warband has had a unit standing on it, and no Ukra, for so many seconds in a row.
SHRINE_X = 0
SHRINE_Y = 30
SHRINE_RADIUS = 5
HOLD_SECONDS = 10

-- The gate's watch holds its posts until the gate gives way or one of them is hurt (an arrow over the wall); the
-- shrine's guard holds its own until the watch has fallen, it is hurt or a foe comes near the shrine. Once
-- roused, each goes for the nearest foe within reach.
GUARD_ROUSE_DISTANCE = 10
DEFENDER_REACH = 40

-- The end screen's texts of this map (FinishScenario, Script/AI/Ending.lua).
END_TEXTS = { victory = "Map_Camp02_Gatehold:Victory", defeat = "Map_Camp02_Gatehold:Defeat" }

function AnyHurt(units)
    for _, unit in ipairs(units) do
        if not IsDown(unit) and unit:HP() < unit:MaxHP() then
            return true
        end
    end
    return false
end

-- The first of the warband's units to come up to the gate breaks it open.
function GateSecond(gate)
    if gate.broken then
        return
    end
    for _, unit in ipairs(GetPlayerUnits()) do
        local x, y = unit:GetPosition()
        if not IsDown(unit) and x ~= nil and (x - GATE_X) ^ 2 + (y - GATE_Y) ^ 2 <= GATE_RADIUS ^ 2 then
            gate.broken = true
            local door = GetDoor(GATE_NAME)
            if door ~= nil then
                door:Open()
            end
            return
        end
    end
end

function FoeNear(units, distance)
    for _, unit in ipairs(units) do
        if not IsDown(unit) then
            local near = unit:GetEnemyInAreaByDist(distance)
            if near ~= nil and near[1] ~= nil then
                return true
            end
        end
    end
    return false
end

-- Each roused unit of the group goes for the nearest foe within reach.
function Engage(group)
    for _, unit in ipairs(group.units) do
        if not IsDown(unit) then
            local foes = unit:GetEnemyInAreaByDist(DEFENDER_REACH)
            if foes ~= nil and foes[1] ~= nil and unit:GetTarget() ~= foes[1] then
                unit:Attack(foes[1])
            end
        end
    end
end

-- Counts the seconds the warband holds the shrine: a unit of its own standing there and no Ukra.
function ShrineSecond(shrine)
    local own = 0
    local foes = 0
    for _, unit in ipairs(shrine.area:GetUnitsInArea()) do
        if not IsDown(unit) then
            if unit:GetWarband() == 0 then
                own = own + 1
            else
                foes = foes + 1
            end
        end
    end
    if own > 0 and foes == 0 then
        shrine.held = shrine.held + 1
    else
        shrine.held = 0
    end
    if shrine.held >= HOLD_SECONDS then
        FinishScenario(true, END_TEXTS)
    end
end

function OnDefendersSecond(defenders)
    -- Falls decided in one step see each other still standing, so no fall's callback may see its side all down:
    -- each second looks again.
    CheckSides()
    if ScenarioOver then
        return
    end
    ShrineSecond(Shrine)
    if ScenarioOver then
        return
    end
    GateSecond(Gate)
    local watch = defenders.watch
    local guards = defenders.guards
    watch.roused = watch.roused or Gate.broken or AnyHurt(watch.units)
    guards.roused = guards.roused or AllDown(watch.units) or AnyHurt(guards.units) or
        FoeNear(guards.units, GUARD_ROUSE_DISTANCE)
    if watch.roused then
        Engage(watch)
    end
    if guards.roused then
        Engage(guards)
    end
end

function OnDefenderDown(fallen, event)
    if AllDown(Defenders.units, fallen.unit) then
        FinishScenario(true, END_TEXTS)
    end
end

function OnPlayerDown(fallen, event)
    if AllDown(GetPlayerUnits(), fallen.unit) then
        FinishScenario(false, END_TEXTS)
    end
end

function CheckSides()
    local players = GetPlayerUnits()
    if players[1] ~= nil and AllDown(players) then
        FinishScenario(false, END_TEXTS)
    elseif Defenders.units[1] ~= nil and AllDown(Defenders.units) then
        FinishScenario(true, END_TEXTS)
    end
end

-- The Ukra: the set-up's own enemies when it named them, else the record's units spawned at their posts; the
-- first two are the gate's watch, the others the shrine's guards.
function SetUpDefenders()
    Defenders = { units = {}, watch = { units = {}, roused = false }, guards = { units = {}, roused = false } }
    local scout = GetPlayerUnits()[1]
    local found = scout ~= nil and scout:GetEnemyInArea(ENEMY_SEARCH) or {}
    if found[1] == nil then
        for _, post in ipairs(DEFENDER_POSTS) do
            local unit = SpawnUnit(post.record, post.x, post.y, post.z)
            if unit ~= nil then
                table.insert(Defenders.units, unit)
            end
        end
    else
        for _, unit in ipairs(found) do
            table.insert(Defenders.units, unit)
        end
    end
    for index, unit in ipairs(Defenders.units) do
        local group = index <= WATCH_COUNT and Defenders.watch or Defenders.guards
        table.insert(group.units, unit)
    end
    DefendersTimer = Timer(1.0, OnDefendersSecond, Defenders)
    DefendersTimer:Start()
end

function InitScenarioInternal()
    SetExplorationMusic("exploration")
    SetFightMusic("fight")
    ScenarioOver = false

    Gate = { broken = false }
    Shrine = { held = 0 }
    Shrine.area = TriggerArea(SHRINE_RADIUS, SHRINE_X, SHRINE_Y, 0)
    ShowObjective(SHRINE_X, SHRINE_Y, 0)

    SetUpDefenders()
    DefenderFalls = WatchFalls(Defenders.units, OnDefenderDown)
    PlayerFalls = WatchFalls(GetPlayerUnits(), OnPlayerDown)
end
