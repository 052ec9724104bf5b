-- The faction units page "FactionsLayout": each faction of "Units" (set by the faction units screen) with its name
-- and its units as buttons ("Unit_<f>_<u>") marked new or locked (a locked unit cannot be opened). A click on a unit
-- calls "SetCodexUnitSheet" with its "Sheet" and "CodexSheet", which shows its codex pictures, and opens its sheet
-- ("Sheet_<f>_<u>": the unit's name and description). Back sets "bQuitFactions".
require("Data/Script/GuiLua/CodexPages.lua")

local Pages = CodexPages
local PAGE_NAME = "FactionsLayout"
local PAGE = "DrawnObjRoot/" .. PAGE_NAME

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
    openSheet = AddObjFromLook(name, Pages.LOOK, "Group", PAGE)
    Pages.AddText("Name", PAGE .. "/" .. name, unit.Name, 0.55, 0.2)
    Pages.AddText("Desc", PAGE .. "/" .. name, unit.Desc, 0.55, 0.28)
end

local function LoadFactionsPage()
    Pages.AddPage(PAGE_NAME, GetTranslation("GUI.translationtable:MenuFactions"), function() bQuitFactions = true end)
    local y = 0.15
    for index, faction in ipairs(Units or {}) do
        Pages.AddText("Faction_" .. index, PAGE, faction.Name, 0.05, y)
        y = y + 0.07
        for number, unit in ipairs(faction.Units) do
            local sheet = "Sheet_" .. index .. "_" .. number
            Pages.AddEntryButton("Unit_" .. index .. "_" .. number, PAGE, unit.Name, unit.State, 0.07, y, 0.35,
                function() OpenSheet(unit, sheet) end)
            y = y + 0.06
        end
        y = y + 0.02
    end
end

LoadFactionsPage()
