-- The battle screen's script: the layout group "IGLayout", the fade in, the selection of allies and their orders,
-- the selection's panel (each unit's portrait, name, life and life bar, the first unit's skill buttons with their
-- cooldowns, its stance and weapon swap) and what the pointer hovers. The play screen calls the hooks below; the
-- screens that open from it complete the rest.
require("Data/Script/GuiLua/GuiHelpers.lua")
local LOOK = GuiPage_LOOK
local LAYOUT = "DrawnObjRoot/IGLayout"
local PANEL = "DrawnObjRoot/IGLayout/Selection"
local PANEL_UNITS = 4  -- the units the panel names
local SKILL_SLOTS = 6
local FADE_OBJECT = "FadeObject"
local LINE_SPACING = 1.5  -- metres between the units of a line after a right drag
local LIFE_BAR_WIDTH = 0.1  -- ends before the first skill button, at any screen width from 640 pixels
local PORTRAIT_SIZE = 26  -- pixels, the line's height; the line's text and bar start after it
local SKILL_ICONS = "VeskarSkills"  -- every skill's icon, whichever faction's unit holds the skill
local SKILL_ICON_SIZE = 20  -- pixels, inside the button's frame

-- What the play screen reads: "CurrentAction" other than 0 keeps presses from starting drags (here: the skill slot
-- whose target the next click gives); "pSelected" is the first unit of the selection, the one the debug teleport
-- moves.
IGUnit = { CurrentAction = 0, pSelected = nil, selection = {} }
-- Set when the selection's units and marks must be rebuilt; the play screen calls UpdateObj at each step while it
-- is set, and UpdateObj clears it.
bNeedUpdateObj = false

local function Selection()
    return IGUnit.selection
end

-- The file runs once a battle (the play state resets scripting when it ends, and destroys the group).
local layout = AddObjFromLook("IGLayout", LOOK, "Group")

-- The selection's panel at the bottom of the screen: a line per unit with its life bar, the skill buttons of the
-- first, its stance and weapon buttons, the hovered thing and the hint of a skill waiting for its target.
local panel = {units = {}, bars = {}, portraits = {}, skills = {}, icons = {}}
GuiPage_Open("Selection", nil, LAYOUT)
-- A text of the panel, sized to its place and letting the pointer through to the battle.
local function AddPanelText(name, x, y, width, xOffset)
    local label = GuiPage_AddText(name, PANEL, "", x, y, xOffset)
    if label ~= nil then
        label:SetSize(width, 0, 0.04, 0)
        label:SetInteractEnable(false)
    end
    return label
end

local function AddPanelButton(name, x, y, onClick, prototype, width)
    local button = GuiPage_AddButton(name, PANEL, "", x, y, onClick, 0, prototype)
    if button ~= nil then
        button:SetSize(0, width or 96, 0, 24)
    end
    return button
end

-- Beside the minimap, which takes the lower left corner.
for index = 1, PANEL_UNITS do
    local y = 0.76 + 0.04 * (index - 1)
    panel.portraits[index] = GuiPage_AddPortrait("Portrait" .. index, PANEL, nil, nil, 0.14, y, PORTRAIT_SIZE)
    panel.units[index] = AddPanelText("Unit" .. index, 0.14, y, LIFE_BAR_WIDTH, PORTRAIT_SIZE + 4)
    local bar = AddObjFromLook("Life" .. index, LOOK, "BaseImage", PANEL)
    if bar ~= nil then
        bar:SetImage("Components_1", "WhiteBG")
        bar:SetPosition(0.14, PORTRAIT_SIZE + 4, y + 0.03, 0)
        bar:SetSize(LIFE_BAR_WIDTH, 0, 0, 3)
        bar:SetVisible(false)
    end
    panel.bars[index] = bar
end

-- Texts are set only when they change: the panel is refreshed every frame.
local shownTexts = {}
local function SetText(object, text)
    if object ~= nil and shownTexts[object] ~= text then
        shownTexts[object] = text
        object:SetText(text)
    end
end

-- The unit's avatar in the local warband's table (the play state gives it as "WarbandSheet"); nil for a unit
-- that is not one of the warband's records.
local function AvatarOf(unit)
    local record = unit:GetDataSheetName()
    for _, entry in ipairs(WarbandSheet ~= nil and WarbandSheet.Units or {}) do
        if entry.Datasheet == record then
            return entry.Avatar
        end
    end
    return nil
end

-- Portraits are set only when the line's unit changes.
local shownPortraits = {}
local function ShowPortrait(index, unit)
    local image = panel.portraits[index]
    if image == nil or shownPortraits[index] == unit then
        return
    end
    shownPortraits[index] = unit
    local avatar = unit ~= nil and AvatarOf(unit) or nil
    GuiPage_SetPortrait(image, WarbandSheet ~= nil and WarbandSheet.Race or nil, avatar)
end

-- Alive and out of agony (a unit that has left the battle answers no life).
local function Standing(unit)
    local life = unit ~= nil and unit:HP() or nil
    return life ~= nil and life > 0 and not unit:IsInAgony()
end

local function ShowHint(text)
    SetText(panel.hint, text or "")
end

-- The armed skill is given up (a right click, another selection, the unit gone).
local function Disarm()
    IGUnit.CurrentAction = 0
    ShowHint("")
end

-- A skill button or key: the skill waits for its target, the next left click's unit or ground point; pressed
-- again while it waits, it is used on the unit itself.
local function ArmSkill(slot)
    local unit = IGUnit.pSelected
    if not Standing(unit) then
        return
    end
    if IGUnit.CurrentAction == slot then
        Disarm()
        if unit:CanUseSkill(slot) then
            unit:UseSkill(slot)
        end
        return
    end
    IGUnit.CurrentAction = slot
    ShowHint(GetTranslation("GUI.translationtable:IGPickTarget"))
end

for slot = 1, SKILL_SLOTS do
    -- The text keeps the width of the other buttons, beside the icon's room.
    local button = AddPanelButton("Skill" .. slot, 0.32 + 0.1 * (slot - 1), 0.9, function() ArmSkill(slot) end,
        "IconButton", 96 + SKILL_ICON_SIZE + 4)
    panel.skills[slot] = button
    -- The skill's icon at the button's left end; the pointer goes through it to the button.
    local icon = button ~= nil and AddObjFromLook("Icon", LOOK, "BaseImage", PANEL .. "/Skill" .. slot) or nil
    if icon ~= nil then
        icon:SetPosition(0, 2, 0, 2)
        icon:SetSize(0, SKILL_ICON_SIZE, 0, SKILL_ICON_SIZE)
        icon:SetInteractEnable(false)
        icon:SetVisible(false)
    end
    panel.icons[slot] = icon
end

-- Every unit of the selection switches its stance, or swaps its weapon slot.
local function SwitchStance()
    for _, unit in ipairs(Selection()) do
        unit:SwitchStance()
    end
end

local function SwapWeapons()
    for _, unit in ipairs(Selection()) do
        unit:SwapSlot()
    end
end

panel.stance = AddPanelButton("Stance", 0.32, 0.95, SwitchStance)
panel.swap = AddPanelButton("SwapWeapon", 0.42, 0.95, SwapWeapons)
panel.hovered = AddPanelText("Hovered", 0.3, 0.84, 0.4)
panel.hint = AddPanelText("Hint", 0.3, 0.8, 0.5)

-- What the battle refuses or reports through its action-failed events (an order that cannot be given, a skill
-- short of energy, a quick save that was written): the event's text above the panel, fading out.
local MESSAGE_SECONDS = 4
local message = AddPanelText("Message", 0.3, 0.72, 0.5)
-- The listener, held by the function it calls (a global holding it would put it in the battle's saves, and a load
-- would then bring a second one beside the one this file makes again).
local actionFailed = nil
function InGame_OnActionFailed(event)
    local text = event ~= nil and event:GetText() or nil
    if actionFailed ~= nil and message ~= nil and text ~= nil and text ~= "" then
        SetText(message, text)
        message:SetAlpha(1)
        message:EaseAlpha(0, MESSAGE_SECONDS)
    end
end
local ACTION_FAILED_EVENT = 5
local anyUnit = GetPlayerUnit(1)  -- the event kind has no unit filter, but its listener needs one to be made
if anyUnit ~= nil then
    actionFailed = RegisterUnitEvent(anyUnit, ACTION_FAILED_EVENT, InGame_OnActionFailed)
end

-- In a PvP battle the in-game menu does not open: Leave, once confirmed, asks the play screen to end the match.
local leaveAsked = false  -- the question is up: the button does not ask twice
local function AskLeave()
    if leaveAsked then
        return
    end
    leaveAsked = true
    GuiPage_Ask("IGLeaveAsk", GetTranslation("GUI.translationtable:IGLeaveAsk"), function()
        leaveAsked = false
        bForceGoToMainMenu = true
    end, function()
        leaveAsked = false
    end)
end
local leave = GuiPage_AddButton("Leave", LAYOUT, GetTranslation("GUI.translationtable:IGLeave"), 0.88, 0.02, AskLeave)
local leaveShown = nil
-- Looked at every frame: the battle's network link is what makes it a PvP one.
local function ShowLeave()
    local multi = IsMulti()
    if leave ~= nil and leaveShown ~= multi then
        leaveShown = multi
        leave:SetVisible(multi)
    end
end
ShowLeave()

-- The unit each skill button's tooltip was written for.
local shownTips = {}

-- A button's icon is set only when the slot's icon changes; a skill without one shows its name alone.
local shownIcons = {}
local function ShowSkillIcon(slot, image)
    local icon = panel.icons[slot]
    if icon == nil or shownIcons[slot] == (image or "") then
        return
    end
    shownIcons[slot] = image or ""
    if image ~= nil and image ~= "" then
        icon:SetImage(SKILL_ICONS, image)
    end
    icon:SetVisible(image ~= nil and image ~= "")
end

-- The panel from the selection: names and life, each skill by its name, ready, waiting (its seconds) or shut.
local function ShowSelection()
    local units = IGUnit.selection
    for index, line in ipairs(panel.units) do
        local unit = units[index]
        local text = ""
        local life = nil
        if unit ~= nil and unit:HP() ~= nil then
            local maximum = unit:MaxHP()
            text = (unit:Name() or "") .. "  " .. math.floor(unit:HP() + 0.5) .. " / " .. math.floor(maximum + 0.5)
            life = maximum > 0 and math.max(0, math.min(1, unit:HP() / maximum)) or 0
        end
        SetText(line, text)
        ShowPortrait(index, life ~= nil and unit or nil)
        local bar = panel.bars[index]
        if bar ~= nil then
            bar:SetVisible(life ~= nil)
            if life ~= nil then
                bar:SetSize(LIFE_BAR_WIDTH * life, 0, 0, 3)
            end
        end
    end
    local first = IGUnit.pSelected
    local shown = first ~= nil and first:HP() ~= nil
    for slot, button in ipairs(panel.skills) do
        -- A button for each skill the unit holds, by its name; its cost and full cooldown on hover.
        local name = shown and first:GetSkillName(slot) or nil
        button:SetVisible(name ~= nil)
        ShowSkillIcon(slot, name ~= nil and first:GetSkillImage(slot) or nil)
        if name ~= nil then
            local cooldown = first:GetCooldown(slot) or 0
            -- Shut while it cools down (asking CanUseSkill here would report a refusal every frame).
            button:SetEnabled(cooldown <= 0)
            if shownTips[button] ~= first then
                shownTips[button] = first
                button:SetTooltip(GetTranslation("GUI.translationtable:IGSkillCost") .. " " ..
                    math.floor((first:GetSkillEnergy(slot) or 0) + 0.5) .. ", " ..
                    GetTranslation("GUI.translationtable:IGSkillCooldown") .. " " ..
                    string.format("%.1f s", (first:GetSkillCd(slot) or 0) / 1000))
            end
            local text = name
            if IGUnit.CurrentAction == slot then
                text = "> " .. text
            end
            SetText(button, cooldown > 0 and text .. " (" .. math.ceil(cooldown) .. ")" or text)
        end
    end
    for _, button in ipairs({panel.stance, panel.swap}) do
        if button ~= nil then
            button:SetVisible(shown)
        end
    end
    if shown then
        local stance = "GUI.translationtable:IGStanceHold"
        if first:GetStance() then
            stance = "GUI.translationtable:IGStanceEngage"
        end
        SetText(panel.stance, GetTranslation(stance))
        SetText(panel.swap, GetTranslation("GUI.translationtable:IGSwapWeapon"))
    end
end

-- The selection's marks on the field follow it; a unit that fell leaves it.
function UpdateObj()
    local kept = {}
    for _, unit in ipairs(IGUnit.selection) do
        if Standing(unit) then
            kept[#kept + 1] = unit
        end
    end
    for _, unit in ipairs(IGUnit.marked or {}) do
        unit:SetSelected(false)
    end
    for _, unit in ipairs(kept) do
        unit:SetSelected(true)
    end
    IGUnit.marked = kept
    IGUnit.selection = kept
    if IGUnit.pSelected ~= kept[1] then
        Disarm()
    end
    IGUnit.pSelected = kept[1]
    ShowSelection()
    bNeedUpdateObj = false
end

-- The marker a right drag showed goes with the drag's end, whatever the release calls.
local function EndRotation()
    if IGUnit.rotation ~= nil then
        IGUnit.rotation = nil
        SetAreaCursor(false)
    end
end

local paused = false  -- by the Pause key

local function SetSelection(units)
    IGUnit.selection = units
    IGUnit.pSelected = units[1]
    Disarm()
    ShowSelection()
    bNeedUpdateObj = true
end

-- The interface shows with the play screen and hides under the screens that take its place (the in-game menu, the
-- unit sheet, the large map, a message).
function ShowIG()
    -- The screen comes back unpaused (from the in-game menu or a message, for instance).
    paused = false
    if layout ~= nil then
        layout:SetVisible(true)
    end
    local fade = GetObj(FADE_OBJECT)
    if fade ~= nil then
        fade:EaseAlpha(0, 1)
    end
end

function HideIG()
    if layout ~= nil then
        layout:SetVisible(false)
    end
    Disarm()
    EndRotation()
end

function UpdateIG()
    ShowLeave()
    for _, unit in ipairs(IGUnit.selection) do
        if not Standing(unit) then
            bNeedUpdateObj = true
        end
    end
    ShowSelection()
end

function OnChangeShortcuts()
end

local function BoundKey(binding)
    local _, key = GetKeyBinding(binding)
    return key
end

-- The orders act on the press, so a held key does not wait for its release: a skill of the first unit, the whole
-- company or one of its first four, the selection's stop and weapon swap, the pause.
function OnKeyPressed(key, character)
    for slot = 1, SKILL_SLOTS do
        if key == BoundKey(KeyToBind["Skill" .. slot]) then
            ArmSkill(slot)
            return
        end
    end
    for index = 1, PANEL_UNITS do
        if key == BoundKey(KeyToBind["SelectUnit" .. index]) then
            local unit = GetPlayerUnit(index)
            if Standing(unit) then
                SetSelection({ unit })
            end
            return
        end
    end
    if key == BoundKey(KeyToBind.SelectAllUnits) then
        local units = {}
        for _, unit in ipairs(GetPlayerUnits()) do
            if Standing(unit) then
                units[#units + 1] = unit
            end
        end
        SetSelection(units)
    elseif key == BoundKey(KeyToBind.StopAction) then
        for _, unit in ipairs(Selection()) do
            unit:Stop()
        end
    elseif key == BoundKey(KeyToBind.SwapWeaponSlot) then
        SwapWeapons()
    elseif key == BoundKey(KeyToBind.Pause) then
        paused = not paused
        SetPause(paused, false)
    end
end

-- The large map and the unit sheet open on the release of their bound keys (opened on the press, the sheet would
-- take the release as its own way out); the sheet shows the selected unit, else the first one of the warband.
function OnKeyReleased(key, character)
    if key == BoundKey(KeyToBind.MiniMap) then
        MaximizeMiniMap()
    elseif key == BoundKey(KeyToBind.UnitSheet) then
        UnitForUnitSheet = IGUnit.pSelected or GetPlayerUnit(1)
        GoToUnitSheetState()
    end
end

-- The allies of the square become the selection.
function OnSelectAllies(units)
    SetSelection(units)
end

-- A skill waiting for its target takes the clicked unit (a right click gives it up). Otherwise a left click on an
-- ally selects it alone, and a click on an enemy sends the selection at it.
function OnClickUnit(unit, isAlly, isLeft)
    EndRotation()
    local slot = IGUnit.CurrentAction
    if slot ~= 0 then
        local caster = IGUnit.pSelected
        Disarm()
        if isLeft and Standing(caster) and caster:CanUseSkill(slot, unit) then
            caster:UseSkill(slot, unit)
        end
        return
    end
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
    EndRotation()
    Disarm()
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

-- Half the length of the selection's line, the radius of the marker that shows where it will stand.
local function LineRadius()
    return math.max(1, (#Selection() - 1) * LINE_SPACING / 2 + 0.5)
end

-- While a right drag turns the order, the marker stands where the line will and the direction is kept for the
-- order the release gives.
function UpdateMouseRotate(x, y, z, dx, dy)
    if #Selection() == 0 then
        return
    end
    IGUnit.rotation = {x = x, y = y, z = z, dx = dx, dy = dy}
    SetAreaCursor(true, LineRadius(), x, y, z)
end

-- A skill waiting for its target takes the ground point (a right click gives it up). Otherwise the selection moves
-- to the point, its units in a line across the direction centred there (no two are sent to one spot): after a
-- right drag the drag's direction at its start, else the way from the selection to the point.
function OnClickGround(x, y, z, isLeft, dx, dy)
    EndRotation()
    local slot = IGUnit.CurrentAction
    if slot ~= 0 then
        local caster = IGUnit.pSelected
        Disarm()
        if isLeft and Standing(caster) and caster:CanUseSkill(slot, x, y, z) then
            caster:UseSkill(slot, x, y, z)
        end
        return
    end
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
