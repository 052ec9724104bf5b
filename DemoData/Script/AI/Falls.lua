-- A scenario's falls: whether its units are down, and both falls of each unit watched. Scenario scripts call these
-- from their own callbacks, which stay in the scenario's file (a saved game names them by where it puts them).

-- A unit is down once it lies in agony or is dead (a blow may kill without agony).
function IsDown(unit)
    return unit:IsInAgony() or (unit:HP() or 0) <= 0
end

-- True when every unit of the list is down, the falling one (whose agony or death is being decided) counted as
-- down.
function AllDown(units, falling)
    for _, unit in ipairs(units) do
        if unit ~= falling and not IsDown(unit) then
            return false
        end
    end
    return true
end

FALL_AGONY_EVENT = 17
FALL_DEATH_EVENT = 23

-- Both falls of each unit call back, kept with it for the whole battle (the callbacks live as long as their
-- objects).
function WatchFalls(units, callback)
    local falls = {}
    for _, unit in ipairs(units) do
        local fallen = { unit = unit }
        fallen.agony = RegisterUnitEvent(unit, FALL_AGONY_EVENT, callback, fallen)
        fallen.death = RegisterUnitEvent(unit, FALL_DEATH_EVENT, callback, fallen)
        table.insert(falls, fallen)
    end
    return falls
end
