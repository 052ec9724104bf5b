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
    -- Wrapped inside the page's panel, whose inner edge is at 0.93 of the width.
    local desc = Pages.AddText("Desc", PAGE .. "/" .. name, unit.Desc, 0.55, 0.28)
    if desc ~= nil then
        desc:SetSize(0.38, 0, 0.5, 0)
        desc:SetWordWrap(true)
    end
end

-- The factions side by side left of the open sheet, each a column of its name and its units' buttons (24 pixels
-- high), its lines in pixels below the list's top.
local LIST_TOP = 0.15
local COLUMN_LEFT = 0.05
local COLUMN_STEP = 0.24
local BUTTON_WIDTH = 0.22
local NAME_LINE = 30
local UNIT_LINE = 28

local function LoadFactionsPage()
    Pages.AddPage(PAGE_NAME, GetTranslation("GUI.translationtable:MenuFactions"), function() bQuitFactions = true end)
    for index, faction in ipairs(Units or {}) do
        local x = COLUMN_LEFT + (index - 1) * COLUMN_STEP
        Pages.AddText("Faction_" .. index, PAGE, faction.Name, x, LIST_TOP)
        for number, unit in ipairs(faction.Units) do
            local sheet = "Sheet_" .. index .. "_" .. number
            local button = Pages.AddEntryButton("Unit_" .. index .. "_" .. number, PAGE, unit.Name, unit.State, x,
                LIST_TOP, BUTTON_WIDTH, function() OpenSheet(unit, sheet) end)
            GuiPage_Place(button, x, 0, LIST_TOP, NAME_LINE + (number - 1) * UNIT_LINE)
        end
    end
end

LoadFactionsPage()
