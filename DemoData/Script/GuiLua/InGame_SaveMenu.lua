-- The save page of the in-game menu: a name box, the profile's saves (a pick puts its name in the box), Save and
-- Back. Save hands the name to the menu's GUI state ("szSaveName", "bNeedSave"; the state sets "bNeedSave" back to
-- false once it has saved); a name that a save already has is replaced only once the player agrees.
require("Data/Script/GuiLua/GuiHelpers.lua")
local PAGE = "DrawnObjRoot/InGame_SaveMenu"
local SHOWN_SAVES = 8  -- the page's room for the list

local savePage = nil  -- the page this file made, until it destroys it

function CloseSaveMenu()
    savePage = GuiPage_Close(savePage)
end

local function Exists(name)
    for _, save in ipairs(GetSaveList() or {}) do
        if save.SaveName == name then
            return true
        end
    end
    return false
end

local function SaveUnder(name)
    szSaveName = name
    bNeedSave = true
    LeaveInGameSaveMenu()
end

function LoadInGameSaveMenu()
    CloseSaveMenu()
    savePage = GuiPage_Open("InGame_SaveMenu")
    local box = AddObjFromLook("SaveName", GuiPage_LOOK, "Editbox", PAGE)
    if box ~= nil then
        box:SetPosition(0.5, -64, 0.3, 0)
        box:SetFocus()
    end
    GuiPage_AddButton("Save", PAGE, GetTranslation("GUI.translationtable:MenuSave"), 0.5, 0.36, function()
        local name = box ~= nil and box:GetText() or ""
        if name == "" then
            return
        end
        if Exists(name) then
            GuiPage_Ask("SaveOverwrite", GetTranslation("GUI.translationtable:SaveOverwriteAsk") .. " (" .. name .. ")",
                function() SaveUnder(name) end)
        else
            SaveUnder(name)
        end
    end, -64)
    GuiPage_AddButton("Back", PAGE, GetTranslation("GUI.translationtable:MenuBack"), 0.5, 0.36,
        function() LeaveInGameSaveMenu() end, 72)
    for index, save in ipairs(GetSaveList() or {}) do
        if index > SHOWN_SAVES then
            break
        end
        GuiPage_AddButton("Entry" .. index, PAGE, save.SaveName, 0.5, 0.44 + 0.05 * (index - 1), function()
            if box ~= nil then
                box:SetText(save.SaveName)
            end
        end, -64)
    end
end
