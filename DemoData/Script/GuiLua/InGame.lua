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

-- The selection moves to the point; after a right drag (the direction given) the units stand in a line across
-- the drag's direction, centred on the point where it began.
function OnClickGround(x, y, z, isLeft, dx, dy)
    local units = Selection()
    local count = #units
    for index, unit in ipairs(units) do
        if dx ~= nil and dy ~= nil then
            local offset = (index - (count + 1) / 2) * LINE_SPACING
            unit:MoveTo(x - dy * offset, y + dx * offset, z)
        else
            unit:MoveTo(x, y, z)
        end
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
