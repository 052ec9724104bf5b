-- The faction units page "FactionsLayout": each faction of "Units" (set by the faction units screen) with its name
-- and its units as buttons ("Unit_<f>_<u>") marked new or locked (a locked unit cannot be opened). A click on a unit
-- calls "SetCodexUnitSheet" with its "Sheet" and "CodexSheet", which shows its codex pictures, and opens its sheet
-- ("Sheet_<f>_<u>": the unit's name and description). Back sets "bQuitFactions".
local LOOK = "GuiEditorProject"
local PAGE_NAME = "FactionsLayout"
local PAGE = "DrawnObjRoot/" .. PAGE_NAME

local function AddText(name, parent, text, x, y)
    local label = AddObjFromLook(name, LOOK, "BaseText", parent)
    if label ~= nil then
        label:SetText(text or "")
        label:SetPosition(x, 0, y, 0)
    end
    return label
end

local function UnitText(unit)
    local name = unit.Name or ""
    if unit.State == "new" then
        return name .. " " .. GetTranslation("GUI.translationtable:CodexNew")
    elseif unit.State == "locked" then
        return name .. " " .. GetTranslation("GUI.translationtable:CodexLocked")
    end
    return name
end

local openSheet = nil
local openName = nil

-- A click runs inside the unit button's event, where a destroyed object keeps its name until the event is over:
-- each unit's sheet has its own name, and the sheet already open is left as it is.
local function OpenSheet(unit, name)
    if openName == name then
        return
    end
    if unit.Sheet ~= nil then
        SetCodexUnitSheet(unit.Sheet, unit.CodexSheet)
    end
    if openSheet ~= nil then
        openSheet:DestroyObj()
    end
    openName = name
    openSheet = AddObjFromLook(name, LOOK, "Group", PAGE)
    AddText("Name", PAGE .. "/" .. name, unit.Name, 0.55, 0.2)
    AddText("Desc", PAGE .. "/" .. name, unit.Desc, 0.55, 0.28)
end

local function LoadFactionsPage()
    AddObjFromLook(PAGE_NAME, LOOK, "Group")
    local background = AddObjFromLook("Background", LOOK, "BaseImage", PAGE)
    if background ~= nil then
        background:SetImage("CodexBG", "Page")
        background:SetSize(1, 0, 1, 0)
    end
    AddText("Heading", PAGE, GetTranslation("GUI.translationtable:MenuFactions"), 0.05, 0.05)
    local y = 0.15
    for index, faction in ipairs(Units or {}) do
        AddText("Faction_" .. index, PAGE, faction.Name, 0.05, y)
        y = y + 0.07
        for number, unit in ipairs(faction.Units) do
            local button = AddObjFromLook("Unit_" .. index .. "_" .. number, LOOK, "Button", PAGE)
            if button ~= nil then
                button:SetText(UnitText(unit))
                button:SetPosition(0.07, 0, y, 0)
                button:SetSize(0.35, 0, 0, 24)
                if unit.State == "locked" then
                    button:SetEnabled(false)
                else
                    local sheet = "Sheet_" .. index .. "_" .. number
                    button:SetCallback("ClickedEvent", function() OpenSheet(unit, sheet) end)
                end
            end
            y = y + 0.06
        end
        y = y + 0.02
    end
    local back = AddObjFromLook("Back", LOOK, "Button", PAGE)
    if back ~= nil then
        back:SetText(GetTranslation("GUI.translationtable:CodexBack"))
        back:SetPosition(0.8, 0, 0.88, 0)
        back:SetCallback("ClickedEvent", function() bQuitFactions = true end)
    end
end

LoadFactionsPage()
