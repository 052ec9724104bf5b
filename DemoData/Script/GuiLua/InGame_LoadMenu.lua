-- The load page: one button per save of the current profile, and Back. Picking one calls the page's pick function,
-- by default the one the in-game menu polls ("bNeedLoad" with "szLoadName").
require("Data/Script/GuiLua/GuiHelpers.lua")
local PAGE = "DrawnObjRoot/InGame_LoadMenu"
local SHOWN_SAVES = 10  -- the page's room for the list

local function PickForMenu(name)
    szLoadName = name
    bNeedLoad = true
end

local loadPage = nil  -- the page this file made, until it destroys it

function CloseLoadMenu()
    loadPage = GuiPage_Close(loadPage)
end

-- Back leaves through the in-game menu's hook when that menu runs, else the page just closes.
local function Back()
    if type(LeaveInGameLoadMenu) == "function" then
        LeaveInGameLoadMenu()
    else
        CloseLoadMenu()
    end
end

-- Opens the page; onPick(name) [opt] replaces the default pick.
function LoadInGameLoadMenu(onPick)
    CloseLoadMenu()
    loadPage = GuiPage_Open("InGame_LoadMenu")
    local pick = onPick or PickForMenu
    local height = 0.3
    for index, save in ipairs(GetSaveList() or {}) do
        if index > SHOWN_SAVES then
            break
        end
        GuiPage_AddButton("Save" .. index, PAGE, save.SaveName, 0.5, height, function()
            CloseLoadMenu()
            pick(save.SaveName)
        end, -64)
        height = height + 0.06
    end
    GuiPage_AddButton("Back", PAGE, GetTranslation("GUI.translationtable:MenuBack"), 0.5, height + 0.02, Back, -64)
end
