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

-- The texts and "+" buttons from the sheet as it is now (a page made again under its own name would be refused
-- while the old one is still going).
local function Refresh()
    local infos = UnitSheet:GetUnitInfos()
    if infos ~= nil then
        GuiPage_SetPortrait(shown.Portrait, infos.Race, infos.Avatar)
        SetText("Name", tostring(infos.Name))
        SetText("Level", tostring(infos.Level))
        SetText("Hp", tostring(infos.Hp))
    end
    local stats = UnitSheet:GetStatsInfos()
    if stats ~= nil then
        SetText("CharacPoints", tostring(stats.CharacPoints))
        for _, key in ipairs(CHARACTERISTICS) do
            local entry = stats[key]
            SetText("Charac_" .. key, key .. " " .. tostring(entry.Value))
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

local function BuildCharacteristics()
    AddText("CharacPoints", "", 0.3, 0.25)
    for i, key in ipairs(CHARACTERISTICS) do
        local y = 0.25 + i * 0.05
        AddText("Charac_" .. key, "", 0.3, y)
        local plus = AddObjFromLook("Add_" .. key, LOOK, "Button", PAGE)
        if plus ~= nil then
            plus:SetText("+")
            plus:SetPosition(0.45, 0, y, 0)
            plus:SetCallback("ClickedEvent", function()
                if UnitSheet ~= nil and UnitSheet:AddStatsPoints(i + 1) then
                    UnitSheet:Reset()
                    Refresh()
                end
            end)
        end
        shown["Add_" .. key] = plus
    end
end

local function BuildPage()
    ClosePage()
    shown = {}
    pageShown = AddObjFromLook(PAGE_NAME, LOOK, "Group") ~= nil
    shown.Portrait = GuiPage_AddPortrait("Portrait", PAGE, nil, nil, 0.3, 0.15, 64, -72)
    AddText("Name", "", 0.3, 0.15)
    AddText("Level", "", 0.3, 0.2)
    AddText("Hp", "", 0.55, 0.2)
    BuildCharacteristics()
    for i = 1, math.min(UnitSheet:GetNbSkills(), 6) do
        AddText("Skill_" .. i, "", 0.55, 0.25 + i * 0.05)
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
