-- The battle screen's script: the layout group "IGLayout", the fade in, the selection of allies and their orders,
-- the selection's panel (each unit's name and life, the first unit's skill buttons with their cooldowns) and what
-- the pointer hovers. The play screen calls the hooks below; the screens that open from it complete the rest.
require("Data/Script/GuiLua/GuiHelpers.lua")
local LOOK = GuiPage_LOOK
local PANEL = "DrawnObjRoot/IGLayout/Selection"
local PANEL_UNITS = 4  -- the units the panel names
local SKILL_SLOTS = 6
local FADE_OBJECT = "FadeObject"
local LINE_SPACING = 1.5  -- metres between the units of a line after a right drag

-- What the play screen reads: "CurrentAction" other than 0 keeps presses from starting drags; "pSelected" is the
-- unit the debug teleport moves.
IGUnit = { CurrentAction = 0, pSelected = nil, selection = {} }

local function Selection()
    return IGUnit.selection
end

-- The file runs once a battle (the play state resets scripting when it ends, and destroys the group).
AddObjFromLook("IGLayout", LOOK, "Group")

-- The selection's panel at the bottom of the screen: a line per unit, the skill buttons of the first, the hovered.
local panel = {units = {}, skills = {}}
GuiPage_Open("Selection", nil, "DrawnObjRoot/IGLayout")
-- A text of the panel, sized to its place and letting the pointer through to the battle.
local function AddPanelText(name, x, y, width)
    local label = GuiPage_AddText(name, PANEL, "", x, y)
    if label ~= nil then
        label:SetSize(width, 0, 0.04, 0)
        label:SetInteractEnable(false)
    end
    return label
end

for index = 1, PANEL_UNITS do
    panel.units[index] = AddPanelText("Unit" .. index, 0.02, 0.76 + 0.04 * (index - 1), 0.26)
end
for slot = 1, SKILL_SLOTS do
    local button = GuiPage_AddButton("Skill" .. slot, PANEL, "", 0.3 + 0.1 * (slot - 1), 0.9, function()
        local unit = IGUnit.pSelected
        if unit ~= nil and unit:CanUseSkill(slot) then
            unit:UseSkill(slot)
        end
    end)
    if button ~= nil then
        button:SetSize(0, 96, 0, 24)
    end
    panel.skills[slot] = button
end
panel.hovered = AddPanelText("Hovered", 0.3, 0.84, 0.4)

-- Texts are set only when they change: the panel is refreshed every frame.
local shownTexts = {}
local function SetText(object, text)
    if object ~= nil and shownTexts[object] ~= text then
        shownTexts[object] = text
        object:SetText(text)
    end
end

-- The panel from the selection, every frame: names and life, each skill ready, waiting (its seconds) or shut.
local function ShowSelection()
    local units = IGUnit.selection
    for index, line in ipairs(panel.units) do
        local unit = units[index]
        if line ~= nil then
            local text = ""
            if unit ~= nil and unit:HP() ~= nil then
                text = (unit:Name() or "") .. "  " .. math.floor(unit:HP() + 0.5) .. " / " ..
                    math.floor(unit:MaxHP() + 0.5)
            end
            SetText(line, text)
        end
    end
    local first = IGUnit.pSelected
    for slot, button in ipairs(panel.skills) do
        local shown = first ~= nil and first:HP() ~= nil
        button:SetVisible(shown)
        if shown then
            local cooldown = first:GetCooldown(slot) or 0
            -- Shut while it cools down (asking CanUseSkill here would report a refusal every frame).
            button:SetEnabled(cooldown <= 0)
            local text = GetTranslation("GUI.translationtable:IGSkill") .. " " .. slot
            SetText(button, cooldown > 0 and text .. " (" .. math.ceil(cooldown) .. ")" or text)
        end
    end
end

local function SetSelection(units)
    IGUnit.selection = units
    IGUnit.pSelected = units[1]
    ShowSelection()
end

function ShowIG()
    local fade = GetObj(FADE_OBJECT)
    if fade ~= nil then
        fade:EaseAlpha(0, 1)
    end
end

function HideIG()
end

function UpdateIG()
    ShowSelection()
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

-- A click on an activable sends the first unit of the selection to use it.
function OnClickActivable(id, isLeft)
    local unit = IGUnit.pSelected
    if unit ~= nil then
        unit:UseActivable(id)
    end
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

local function ShowHovered(text)
    SetText(panel.hovered, text or "")
end

function OnUnitMouseEnter(unit, isAlly)
    local key = isAlly and "GUI.translationtable:IGAlly" or "GUI.translationtable:IGEnemy"
    ShowHovered(GetTranslation(key) .. ": " .. (unit:Name() or ""))
end

function OnUnitMouseExit(unit, isAlly)
    ShowHovered("")
end

function OnActivableMouseEnter(id)
    ShowHovered(GetTranslation("GUI.translationtable:IGActivable"))
end

function OnActivableMouseExit(id)
    ShowHovered("")
end
