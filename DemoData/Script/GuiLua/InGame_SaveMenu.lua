-- The save page of the in-game menu: a name box, the profile's saves (a pick puts its name in the box), Save and
-- Back. Save hands the name to the menu's GUI state ("szSaveName", "bNeedSave"; the state sets "bNeedSave" back to
-- false when it tries the save) and the page waits for its answer: InGameSaveDone closes it, InGameSaveRefused
-- keeps it open with the reason. A name that a save already has is replaced only once the player agrees.
require("Data/Script/GuiLua/GuiHelpers.lua")
local PAGE = "DrawnObjRoot/InGame_SaveMenu"
local SHOWN_SAVES = 8  -- the page's room for the list

local savePage = nil  -- the page this file made, until it destroys it
local refusal = nil  -- the page's line telling why the last save was refused

function CloseSaveMenu()
    savePage = GuiPage_Close(savePage)
    refusal = nil
end

-- The menu's state saved the game the page asked for.
function InGameSaveDone()
    if savePage ~= nil then
        LeaveInGameSaveMenu()
    end
end

-- The menu's state refused the save; textKey names the reason.
function InGameSaveRefused(textKey)
    if refusal ~= nil then
        refusal:SetText(GetTranslation(textKey))
    end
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
    if refusal ~= nil then
        refusal:SetText("")
    end
    szSaveName = name
    bNeedSave = true
end

function LoadInGameSaveMenu()
    CloseSaveMenu()
    savePage = GuiPage_Open("InGame_SaveMenu")
    local box = AddObjFromLook("SaveName", GuiPage_LOOK, "Editbox", PAGE)
    if box ~= nil then
        box:SetPosition(0.5, -64, 0.3, 0)
        box:SetFocus()
    end
    refusal = GuiPage_AddText("Refusal", PAGE, "", 0.5, 0.25, -64)
    GuiPage_AddButton("Save", PAGE, GetTranslation("GUI.translationtable:MenuSave"), 0.5, 0.36, function()
        local name = box ~= nil and box:GetText() or ""
        if name ~= "" and Exists(name) then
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
