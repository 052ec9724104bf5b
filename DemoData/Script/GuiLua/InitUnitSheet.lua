-- The unit sheet: page "UnitSheet" over a CLuaUnitSheet of the shown unit's record, with its portrait, name, level
-- and life, its characteristics (a "+" button spends the point that characteristic costs) and its skills. The
-- sheet's GUI state sets "UnitListForInitUnitSheet" and calls "InitForLoadUnitSheet"; Escape and the "UnitSheet"
-- key call "LeaveUnitSheet"; Close sets "bQuitUnitSheet", which the state polls to return to the play screen;
-- Cancel puts the records back as they were when the sheet opened ("SaveCurrentSheet", "ResetSheet") before
-- leaving.
-- The page itself (UnitSheetPage_Open, UnitSheetPage_Close) is the warband page's sheet between two maps too.
require("Data/Script/GuiLua/GuiHelpers.lua")
local LOOK = "GuiEditorProject"
local PAGE = "DrawnObjRoot/UnitSheet"
local PAGE_NAME = "UnitSheet"  -- GetObj finds objects by their path below the drawn root
local CHARACTERISTICS = {"Strength", "Constitution", "Agility", "Vivacity", "Intelligence", "Wisdom", "Bravery"}

UnitSheet = nil

local pageShown = false
local closeText = "GUI.translationtable:MenuResume"
local onLeave = nil  -- what the page's opener does once Close or Cancel took the page away

local function ClosePage()
    if not pageShown then
        return
    end
    pageShown = false
    local page = GetObj(PAGE_NAME)
    if page ~= nil then
        page:DestroyObj()
    end
end

local shown = {}  -- the page's objects that show the sheet, refreshed in place after each change

-- A text at (x, y), kept in shown under its name.
local function AddText(name, text, x, y)
    local label = AddObjFromLook(name, LOOK, "BaseText", PAGE)
    if label ~= nil then
        label:SetText(text)
        label:SetPosition(x, 0, y, 0)
    end
    shown[name] = label
    return label
end

local function Leave()
    local leave = onLeave
    UnitSheetPage_Close()
    if leave ~= nil then
        leave()
    end
end

local function SetText(name, text)
    if shown[name] ~= nil then
        shown[name]:SetText(text)
    end
end

-- The name of the energy a unit of the record's type spends ("UnitType": 1 stamina, 2 mana, 3 faith).
local ENERGY_NAMES = {GetTranslation("GUI.translationtable:SheetStamina"),
    GetTranslation("GUI.translationtable:SheetMana"), GetTranslation("GUI.translationtable:SheetFaith")}
-- Each characteristic's name, by its key in the sheet's table.
local CHARACTERISTIC_NAMES = {
    Strength = GetTranslation("GUI.translationtable:SheetStrength"),
    Constitution = GetTranslation("GUI.translationtable:SheetConstitution"),
    Agility = GetTranslation("GUI.translationtable:SheetAgility"),
    Vivacity = GetTranslation("GUI.translationtable:SheetVivacity"),
    Intelligence = GetTranslation("GUI.translationtable:SheetIntelligence"),
    Wisdom = GetTranslation("GUI.translationtable:SheetWisdom"),
    Bravery = GetTranslation("GUI.translationtable:SheetBravery"),
}

-- The texts and "+" buttons from the sheet as it is now (a page made again under its own name would be refused
-- while the old one is still going).
local function Refresh()
    local infos = UnitSheet:GetUnitInfos()
    if infos ~= nil then
        GuiPage_SetPortrait(shown.Portrait, infos.Race, infos.Avatar)
        SetText("Name", tostring(infos.Name))
        SetText("Level", tostring(infos.Level))
        SetText("Xp", string.format("%d / %d", math.floor(infos.Xp or 0), math.floor(infos.NextLevelXp or 0)))
        SetText("Hp", tostring(infos.Hp))
        local energy = ENERGY_NAMES[infos.UnitType]
        SetText("EnergyLabel", energy or "")
        SetText("Energy", energy ~= nil and tostring(math.floor(infos.EnergyMax or 0)) or "")
    end
    local stats = UnitSheet:GetStatsInfos()
    if stats ~= nil then
        SetText("CharacPoints", tostring(stats.CharacPoints))
        for _, key in ipairs(CHARACTERISTICS) do
            local entry = stats[key]
            SetText("Charac_" .. key, tostring(entry.Value))
            SetText("Cost_" .. key, GetTranslation("GUI.translationtable:SheetCost") .. " " .. tostring(entry.Cost))
            if shown["Add_" .. key] ~= nil then
                shown["Add_" .. key]:SetEnabled(stats.CharacPoints >= entry.Cost)
            end
        end
    end
    for i = 1, math.min(UnitSheet:GetNbSkills(), 6) do  -- the sheet shows skills 0 to 5
        local skill = UnitSheet:GetSkill(i - 1)
        if skill ~= nil then
            SetText("Skill_" .. i, tostring(skill.Name) .. " " .. tostring(skill.Level))
        end
    end
end

-- The columns of the sheet, as shares of the page's width and pixels after them.
local LEFT = 0.3
local RIGHT = 0.55
local VALUE = 130  -- a value's pixels after its label
local ROWS = 0.31  -- the characteristics' first line
local ROW = 0.05

-- A named value: its label, and the text "name" that Refresh fills.
local function AddValue(name, label, x, y)
    AddText(name .. "Label", label, x, y)
    GuiPage_Place(AddText(name, "", x, y), x, VALUE, y, 0)
end

-- Each characteristic by its name, its value, its "+" (enabled while the points left pay the next point) and
-- the cost of that point; the points left above them.
local function BuildCharacteristics()
    AddValue("CharacPoints", GetTranslation("GUI.translationtable:SheetPointsLeft"), LEFT, ROWS)
    for i, key in ipairs(CHARACTERISTICS) do
        local y = ROWS + i * ROW
        AddValue("Charac_" .. key, CHARACTERISTIC_NAMES[key], LEFT, y)
        local plus = AddObjFromLook("Add_" .. key, LOOK, "Button", PAGE)
        if plus ~= nil then
            plus:SetText("+")
            plus:SetPosition(LEFT, VALUE + 40, y, 0)
            plus:SetSize(0, 28, 0, 22)
            plus:SetCallback("ClickedEvent", function()
                if UnitSheet ~= nil and UnitSheet:AddStatsPoints(i + 1) then
                    UnitSheet:Reset()
                    Refresh()
                end
            end)
        end
        shown["Add_" .. key] = plus
        GuiPage_Place(AddText("Cost_" .. key, "", LEFT, y), LEFT, VALUE + 76, y, 0)
    end
end

local function BuildPage()
    ClosePage()
    shown = {}
    pageShown = AddObjFromLook(PAGE_NAME, LOOK, "Group") ~= nil
    -- A backdrop, so the sheet reads over whatever the scene shows behind it.
    local panel = AddObjFromLook("Panel", LOOK, "Panel", PAGE)
    if panel ~= nil then
        panel:SetPosition(0.2, 0, 0.1, 0)
        panel:SetSize(0.6, 0, 0.78, 0)
    end
    shown.Portrait = GuiPage_AddPortrait("Portrait", PAGE, nil, nil, LEFT, 0.15, 64, -72)
    AddText("Name", "", LEFT, 0.15)
    AddValue("Level", GetTranslation("GUI.translationtable:SheetLevel"), LEFT, 0.2)
    AddValue("Xp", GetTranslation("GUI.translationtable:SheetXp"), RIGHT, 0.2)
    AddValue("Hp", GetTranslation("GUI.translationtable:SheetLife"), LEFT, 0.25)
    AddValue("Energy", "", RIGHT, 0.25)
    BuildCharacteristics()
    AddText("SkillsLabel", GetTranslation("GUI.translationtable:SheetSkills"), RIGHT, ROWS)
    for i = 1, math.min(UnitSheet:GetNbSkills(), 6) do
        AddText("Skill_" .. i, "", RIGHT, ROWS + i * ROW)
    end
    local close = AddObjFromLook("Close", LOOK, "Button", PAGE)
    if close ~= nil then
        close:SetText(GetTranslation(closeText))
        close:SetPosition(0.5, -64, 0.8, 0)
        close:SetCallback("ClickedEvent", Leave)
    end
    -- Cancel takes back every point spent since the sheet opened.
    local cancel = AddObjFromLook("Cancel", LOOK, "Button", PAGE)
    if cancel ~= nil then
        cancel:SetText(GetTranslation("GUI.translationtable:OptionCancel"))
        cancel:SetPosition(0.5, 80, 0.8, 0)
        cancel:SetCallback("ClickedEvent", function()
            UnitSheet:ResetSheet()
            Leave()
        end)
    end
    Refresh()
end

function UnitSheetPage_Close()
    ClosePage()
    UnitSheet = nil
end

-- The page over the sheet of the unit record recordName. leave() [opt] runs once Close or Cancel has taken the page
-- away; close [opt]: the translation key of the Close button's text.
function UnitSheetPage_Open(recordName, leave, close)
    onLeave = leave
    closeText = close or "GUI.translationtable:MenuResume"
    UnitSheet = CLuaUnitSheet(recordName)
    UnitSheet:SaveCurrentSheet()
    BuildPage()
end

local function QuitUnitSheet()
    bQuitUnitSheet = true
end

-- recordName: the shown unit's record; unitName: its name text.
function InitForLoadUnitSheet(recordName, unitName)
    bQuitUnitSheet = false
    UnitSheetPage_Open(recordName, QuitUnitSheet)
end

function LeaveUnitSheet()
    UnitSheetPage_Close()
    QuitUnitSheet()
end
