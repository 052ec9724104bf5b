-- The scenario of Ashford crossing. The battle calls InitScenarioInternal once when it starts; a battle restored
-- from a saved game runs this file again but not InitScenarioInternal: the saved game holds what it set up.
-- So this file only defines, and every set-up happens in InitScenarioInternal. A saved game names the functions
-- it holds by where this file puts them, so the callbacks are defined here, at top level.

-- The raiding party: the units of "CAMP_Enemy_Map1.warband" in order, waiting by the ford a short way east of the
-- warband's start, where the opening view shows them and the warband's sight reaches them.
RAIDER_POSTS = {
    { record = "Unit_Tyrrak_Raider", x = -31, y = -7, z = 0 },
    { record = "Unit_Tyrrak_Raider", x = -31, y = -3, z = 0 },
    { record = "Unit_Tyrrak_Slinger", x = -28, y = -5, z = 0 },
    { record = "Unit_Tyrrak_Shaman", x = -28, y = -1, z = 0 },
}
ENEMY_SEARCH = 400

-- The raiders hold the ford until a foe comes close or one of them is hurt; from then on each goes for the
-- nearest foe within reach.
RAIDER_ROUSE_DISTANCE = 7
RAIDER_REACH = 40

function PartyRoused(party)
    for _, unit in ipairs(party.units) do
        if not IsDown(unit) then
            if unit:HP() < unit:MaxHP() then
                return true
            end
            local near = unit:GetEnemyInAreaByDist(RAIDER_ROUSE_DISTANCE)
            if near ~= nil and near[1] ~= nil then
                return true
            end
        end
    end
    return false
end

function OnPartySecond(party)
    -- Falls decided in one step see each other still standing, so no fall's callback may see its side all down:
    -- each second looks again.
    CheckSides()
    if ScenarioOver then
        return
    end
    if not party.roused then
        party.roused = PartyRoused(party)
        if not party.roused then
            return
        end
    end
    for _, unit in ipairs(party.units) do
        if not IsDown(unit) then
            local foes = unit:GetEnemyInAreaByDist(RAIDER_REACH)
            if foes ~= nil and foes[1] ~= nil and unit:GetTarget() ~= foes[1] then
                unit:Attack(foes[1])
            end
        end
    end
end

-- The end screen's texts of this map (FinishScenario, Script/AI/Ending.lua).
END_TEXTS = { victory = "Map_Camp01_Ashford:Victory", defeat = "Map_Camp01_Ashford:Defeat" }

function OnRaiderDown(fallen, event)
    if AllDown(Party.units, fallen.unit) then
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
    elseif Party.units[1] ~= nil and AllDown(Party.units) then
        FinishScenario(true, END_TEXTS)
    end
end

-- The party: the set-up's own enemies when it named them, else the record's units spawned at their posts.
function SetUpParty()
    Party = { units = {}, roused = false }
    local scout = GetPlayerUnits()[1]
    local found = scout ~= nil and scout:GetEnemyInArea(ENEMY_SEARCH) or {}
    if found[1] == nil then
        for _, post in ipairs(RAIDER_POSTS) do
            local unit = SpawnUnit(post.record, post.x, post.y, post.z)
            if unit ~= nil then
                table.insert(Party.units, unit)
            end
        end
    else
        for _, unit in ipairs(found) do
            table.insert(Party.units, unit)
        end
    end
    PartyTimer = Timer(1.0, OnPartySecond, Party)
    PartyTimer:Start()
end

function InitScenarioInternal()
    SetExplorationMusic("exploration")
    SetFightMusic("fight")
    ScenarioOver = false
    SetUpParty()

    RaiderFalls = WatchFalls(Party.units, OnRaiderDown)
    PlayerFalls = WatchFalls(GetPlayerUnits(), OnPlayerDown)
end
