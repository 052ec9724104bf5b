-- The load page: one button per save of the current profile. Picking one calls the page's pick function, by
-- default the one the in-game menu polls ("bNeedLoad" with "szLoadName").
local LOOK = "GuiEditorProject"
local PAGE = "DrawnObjRoot/InGame_LoadMenu"

local function PickForMenu(name)
    szLoadName = name
    bNeedLoad = true
end

local loadPage = nil  -- the page this file made, until it destroys it

function CloseLoadMenu()
    if loadPage ~= nil then
        loadPage:DestroyObj()
        loadPage = nil
    end
end

-- Opens the page; onPick(name) [opt] replaces the default pick.
function LoadInGameLoadMenu(onPick)
    CloseLoadMenu()
    loadPage = AddObjFromLook("InGame_LoadMenu", LOOK, "Group")
    local pick = onPick or PickForMenu
    local height = 0.3
    for index, save in ipairs(GetSaveList() or {}) do
        local button = AddObjFromLook("Save" .. index, LOOK, "Button", PAGE)
        if button ~= nil then
            button:SetText(save.SaveName)
            button:SetPosition(0.5, -64, height, 0)
            button:SetCallback("ClickedEvent", function()
                CloseLoadMenu()
                pick(save.SaveName)
            end)
        end
        height = height + 0.06
    end
end
