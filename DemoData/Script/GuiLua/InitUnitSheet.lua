-- The unit sheet: page "UnitSheet" over a CLuaUnitSheet of the shown unit's record, with its name, level and life,
-- its characteristics (a "+" button spends the point that characteristic costs) and its skills. The sheet's GUI
-- state sets "UnitListForInitUnitSheet" and calls "InitForLoadUnitSheet"; Escape and the "UnitSheet" key call
-- "LeaveUnitSheet"; Close sets "bQuitUnitSheet", which the state polls to return to the play screen.
local LOOK = "GuiEditorProject"
local PAGE = "DrawnObjRoot/UnitSheet"
local PAGE_NAME = "UnitSheet"  -- GetObj finds objects by their path below the drawn root
local CHARACTERISTICS = {"Strength", "Constitution", "Agility", "Vivacity", "Intelligence", "Wisdom", "Bravery"}

UnitSheet = nil

local pageShown = false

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

local function AddText(name, text, x, y)
    local label = AddObjFromLook(name, LOOK, "BaseText", PAGE)
    if label ~= nil then
        label:SetText(text)
        label:SetPosition(x, 0, y, 0)
    end
    return label
end

local FillPage

local function FillCharacteristics()
    local stats = UnitSheet:GetStatsInfos()
    if stats == nil then
        return
    end
    AddText("CharacPoints", tostring(stats.CharacPoints), 0.3, 0.25)
    for i, key in ipairs(CHARACTERISTICS) do
        local y = 0.25 + i * 0.05
        local entry = stats[key]
        AddText("Charac_" .. key, key .. " " .. tostring(entry.Value), 0.3, y)
        local plus = AddObjFromLook("Add_" .. key, LOOK, "Button", PAGE)
        if plus ~= nil then
            plus:SetText("+")
            plus:SetPosition(0.45, 0, y, 0)
            plus:SetEnabled(stats.CharacPoints >= entry.Cost)
            plus:SetCallback("ClickedEvent", function()
                if UnitSheet:AddStatsPoints(i + 1) then
                    UnitSheet:Reset()
                    FillPage()
                end
            end)
        end
    end
end

local function FillSkills()
    for i = 1, math.min(UnitSheet:GetNbSkills(), 6) do  -- the sheet shows skills 0 to 5
        local skill = UnitSheet:GetSkill(i - 1)
        if skill ~= nil then
            AddText("Skill_" .. i, tostring(skill.Name) .. " " .. tostring(skill.Level), 0.55, 0.25 + i * 0.05)
        end
    end
end

FillPage = function()
    ClosePage()
    pageShown = AddObjFromLook(PAGE_NAME, LOOK, "Group") ~= nil
    local infos = UnitSheet:GetUnitInfos()
    if infos ~= nil then
        AddText("Name", tostring(infos.Name), 0.3, 0.15)
        AddText("Level", tostring(infos.Level), 0.3, 0.2)
        AddText("Hp", tostring(infos.Hp), 0.55, 0.2)
    end
    FillCharacteristics()
    FillSkills()
    local close = AddObjFromLook("Close", LOOK, "Button", PAGE)
    if close ~= nil then
        close:SetText(GetTranslation("GUI.translationtable:MenuResume"))
        close:SetPosition(0.5, -64, 0.8, 0)
        close:SetCallback("ClickedEvent", function() LeaveUnitSheet() end)
    end
end

-- recordName: the shown unit's record; unitName: its name text.
function InitForLoadUnitSheet(recordName, unitName)
    bQuitUnitSheet = false
    UnitSheet = CLuaUnitSheet(recordName)
    FillPage()
end

function LeaveUnitSheet()
    ClosePage()
    UnitSheet = nil
    bQuitUnitSheet = true
end
