-- The battle screen's script, first version: the layout group "IGLayout", the fade in, the selection of allies
-- and their orders. The play screen calls the hooks below; the screens that open from it complete the rest.
local LOOK = "GuiEditorProject"
local FADE_OBJECT = "FadeObject"
local LINE_SPACING = 1.5  -- metres between the units of a line after a right drag

-- What the play screen reads: "CurrentAction" other than 0 keeps presses from starting drags; "pSelected" is the
-- unit the debug teleport moves.
IGUnit = { CurrentAction = 0, pSelected = nil, selection = {} }

local function Selection()
    return IGUnit.selection
end

local function SetSelection(units)
    IGUnit.selection = units
    IGUnit.pSelected = units[1]
end

-- The file runs once a battle (the play state resets scripting when it ends, and destroys the group).
AddObjFromLook("IGLayout", LOOK, "Group")

function ShowIG()
    local fade = GetObj(FADE_OBJECT)
    if fade ~= nil then
        fade:EaseAlpha(0, 1)
    end
end

function HideIG()
end

function UpdateIG()
end

function OnChangeShortcuts()
end

function OnKeyPressed(key, character)
end

-- The large map and the unit sheet open on their bound keys; the sheet shows the selected unit, else the first one
-- of the warband.
function OnKeyReleased(key, character)
    local _, mapKey = GetKeyBinding(KeyToBind.MiniMap)
    local _, sheetKey = GetKeyBinding(KeyToBind.UnitSheet)
    if key == mapKey then
        MaximizeMiniMap()
    elseif key == sheetKey then
        UnitForUnitSheet = IGUnit.pSelected or GetPlayerUnit(1)
        GoToUnitSheetState()
    end
end

-- The allies of the square become the selection.
function OnSelectAllies(units)
    SetSelection(units)
end

-- A left click on an ally selects it alone; a click on an enemy sends the selection at it.
function OnClickUnit(unit, isAlly, isLeft)
    if isAlly then
        if isLeft then
            SetSelection({ unit })
        end
        return
    end
    for _, selected in ipairs(Selection()) do
        selected:Attack(unit)
    end
end

function OnClickActivable(id, isLeft)
end

-- The way from the selection's centre to the point, (1, 0) when they meet.
local function HeadingTo(units, x, y)
    local cx, cy = 0, 0
    for _, unit in ipairs(units) do
        local ux, uy = unit:GetPosition()
        cx = cx + (ux or x) / #units
        cy = cy + (uy or y) / #units
    end
    local dx, dy = x - cx, y - cy
    local length = math.sqrt(dx * dx + dy * dy)
    if length < 0.001 then
        return 1, 0
    end
    return dx / length, dy / length
end

-- The selection moves to the point, its units in a line across the direction centred there (no two are sent to
-- one spot): after a right drag the drag's direction at its start, else the way from the selection to the point.
function OnClickGround(x, y, z, isLeft, dx, dy)
    local units = Selection()
    local count = #units
    if count == 0 then
        return
    end
    if dx == nil or dy == nil then
        dx, dy = HeadingTo(units, x, y)
    end
    for index, unit in ipairs(units) do
        local offset = (index - (count + 1) / 2) * LINE_SPACING
        unit:MoveTo(x - dy * offset, y + dx * offset, z)
    end
end

function OnUnitMouseEnter(unit, isAlly)
end

function OnUnitMouseExit(unit, isAlly)
end

function OnActivableMouseEnter(id)
end

function OnActivableMouseExit(id)
end
