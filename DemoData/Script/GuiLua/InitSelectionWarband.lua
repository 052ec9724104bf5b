-- The campaign warband page between two maps. The warband screen sets "WarbandSheet" (the campaign warband) and
-- "UnitListAvailable" (the record names of the units standing in the scene), and calls FillDataSheetUnit for
-- each unit it places, SelectForcedUnit for each unit the map requires (with the number of the map's slot that
-- holds it) and UpdateUnitSelection whenever a unit is selected in the scene. Page "SelectionWarband": a portrait
-- and a button per placed unit (a click on the button sets "swUnitSelected" and "bIsClicPortrait", which the
-- screen answers with ResetHubPortrait), the selected unit's name, Enlist (the squad of at most four, shown in the
-- scene by SelectionWarband_UnitChangeAnimation), Unit sheet (the unit sheet's page while "bisInUnitSheet"; closing
-- it sets "bHasLeaveUnitSheet"), Launch ("SoloUnit1" to "SoloUnit4", one per slot of the map, and
-- "bLaunchMapSolo") and Back ("bReturnToMenu").
require("Data/Script/GuiLua/InitUnitSheet.lua")
require("Data/Script/GuiLua/GuiHelpers.lua")

local LOOK = "GuiEditorProject"
local PAGE_NAME = "SelectionWarband"
local PAGE = "DrawnObjRoot/" .. PAGE_NAME
local SQUAD_SIZE = 4
local PORTRAIT_SIZE = 32  -- pixels; the portrait's button starts after it

local units = {}         -- placement index -> {Datasheet, Name}, filled by FillDataSheetUnit
local order = {}         -- placement indices in the order the screen placed them
local forced = {}        -- placement index -> true for the units the map requires
local forcedSlots = {}   -- slot number (1 to 4) -> placement index of the forced unit that holds the slot
local squad = {}         -- placement indices in the squad, in the order they joined
local selected = nil     -- the placement index the scene selected
local selectedLabel = nil
local squadLabel = nil

bIsClicPortrait = false
bisInUnitSheet = false
bHasLeaveUnitSheet = false
bLaunchMapSolo = false
bReturnToMenu = false

local function WarbandUnit(recordName)
    if WarbandSheet == nil or WarbandSheet.Units == nil then
        return nil
    end
    for index, unit in ipairs(WarbandSheet.Units) do
        if unit.Datasheet == recordName then
            return index - 1, unit
        end
    end
    return nil
end

local function AddText(name, parent, text, x, y)
    local label = AddObjFromLook(name, LOOK, "BaseText", parent)
    if label ~= nil then
        label:SetText(text or "")
        label:SetPosition(x, 0, y, 0)
    end
    return label
end

local function AddButton(name, parent, text, x, y, onClick)
    local button = AddObjFromLook(name, LOOK, "Button", parent)
    if button ~= nil then
        button:SetText(text)
        button:SetPosition(x, 0, y, 0)
        button:SetCallback("ClickedEvent", onClick)
    end
    return button
end

local function InSquad(index)
    for position, member in ipairs(squad) do
        if member == index then
            return position
        end
    end
    return nil
end

local function ShowSquad()
    if squadLabel == nil then
        return
    end
    local names = {}
    for _, index in ipairs(squad) do
        local name = units[index] ~= nil and units[index].Name or tostring(index)
        if forced[index] then
            name = name .. " (" .. GetTranslation("GUI_SelectionWarband.translationtable:Required") .. ")"
        end
        names[#names + 1] = name
    end
    squadLabel:SetText(GetTranslation("GUI_SelectionWarband.translationtable:Squad") .. ": " .. table.concat(names, ", "))
end

-- The scene's record of a placed unit, and its portrait.
function FillDataSheetUnit(recordName)
    local index, unit = WarbandUnit(recordName)
    if index == nil then
        return
    end
    units[index] = {Datasheet = recordName, Name = unit.Name}
    order[#order + 1] = index
    local y = 0.12 + #order * 0.07
    GuiPage_AddPortrait("PortraitImage_" .. (index + 1), PAGE, WarbandSheet.Race, unit.Avatar, 0.02, y, PORTRAIT_SIZE)
    local button = AddButton("Portrait_" .. (index + 1), PAGE, unit.Name, 0.02, y, function()
        swUnitSelected = index
        bIsClicPortrait = true
        UpdateUnitSelection(recordName, index)
    end)
    GuiPage_Place(button, 0.02, PORTRAIT_SIZE + 4, y, 0)
end

-- A unit the map requires, held by the map's slot of that number [opt]: in the squad from the start, shown
-- there as required, and it cannot be dismissed.
function SelectForcedUnit(index, slot)
    forced[index] = true
    if slot ~= nil and slot >= 1 and slot <= SQUAD_SIZE then
        forcedSlots[slot] = index
    end
    if not InSquad(index) and #squad < SQUAD_SIZE then
        squad[#squad + 1] = index
    end
    ShowSquad()
end

function UpdateUnitSelection(recordName, index)
    selected = index
    if selectedLabel ~= nil then
        local unit = units[index]
        local text = unit ~= nil and unit.Name or tostring(recordName)
        if forced[index] then
            text = text .. " - " .. GetTranslation("GUI_SelectionWarband.translationtable:Forced")
        end
        selectedLabel:SetText(text)
    end
end

function ResetHubPortrait()
    bIsClicPortrait = false
end

local function ToggleSquad()
    if selected == nil or forced[selected] then
        return
    end
    local position = InSquad(selected)
    if position ~= nil then
        table.remove(squad, position)
    elseif #squad < SQUAD_SIZE then
        squad[#squad + 1] = selected
    else
        return
    end
    SelectionWarband_UnitChangeAnimation(selected)
    ShowSquad()
end

-- The sheet's page is the battle's own (InitUnitSheet.lua): points spent on it stay, its Cancel takes them back.
local function CloseUnitSheet()
    bisInUnitSheet = false
    bHasLeaveUnitSheet = true
end

local function OpenUnitSheet()
    if selected == nil or units[selected] == nil or bisInUnitSheet then
        return
    end
    bisInUnitSheet = true
    UnitSheetPage_Open(units[selected].Datasheet, CloseUnitSheet, "GUI_SelectionWarband.translationtable:Close")
end

-- "SoloUnit<n>" is what the battle puts in the map's slot n when that slot waits for a choice; a slot that holds
-- its own unit (a forced one) keeps it. So a forced unit's entry is its slot's, and the others of the squad take
-- the free entries in the order they joined.
local function SquadEntries()
    local entries = {}
    for slot = 1, SQUAD_SIZE do
        entries[slot] = forcedSlots[slot]
    end
    local free = 1
    for _, index in ipairs(squad) do
        local placed = false
        for slot = 1, SQUAD_SIZE do
            placed = placed or entries[slot] == index
        end
        if not placed then
            while free <= SQUAD_SIZE and entries[free] ~= nil do
                free = free + 1
            end
            if free > SQUAD_SIZE then
                break
            end
            entries[free] = index
        end
    end
    return entries
end

local function Launch()
    local entries = SquadEntries()
    for i = 1, SQUAD_SIZE do
        _G["SoloUnit" .. i] = entries[i] ~= nil and entries[i] or -1
    end
    bLaunchMapSolo = true
end

local function LoadSelectionPage()
    if AddObjFromLook(PAGE_NAME, LOOK, "Group") == nil then
        return
    end
    AddText("Title", PAGE, GetTranslation("GUI_SelectionWarband.translationtable:Title"), 0.05, 0.04)
    selectedLabel = AddText("SelectedUnit", PAGE, "", 0.4, 0.04)
    squadLabel = AddText("SquadList", PAGE, "", 0.4, 0.1)
    AddButton("Enlist", PAGE, GetTranslation("GUI_SelectionWarband.translationtable:Enlist"), 0.4, 0.85, ToggleSquad)
    AddButton("OpenUnitSheet", PAGE, GetTranslation("GUI_SelectionWarband.translationtable:UnitSheet"), 0.55, 0.85,
              OpenUnitSheet)
    AddButton("Launch", PAGE, GetTranslation("GUI_SelectionWarband.translationtable:Launch"), 0.8, 0.85, Launch)
    AddButton("Back", PAGE, GetTranslation("GUI_SelectionWarband.translationtable:Back"), 0.8, 0.92, function()
        bReturnToMenu = true
    end)
    ShowSquad()
end

LoadSelectionPage()
