-- The save page of the in-game menu: a name box and Save, which hands the name to the menu's GUI state
-- ("szSaveName", "bNeedSave"; the state sets "bNeedSave" back to false once it has saved).
local LOOK = "GuiEditorProject"
local PAGE = "DrawnObjRoot/InGame_SaveMenu"

local savePage = nil  -- the page this file made, until it destroys it

function CloseSaveMenu()
    if savePage ~= nil then
        savePage:DestroyObj()
        savePage = nil
    end
end

function LoadInGameSaveMenu()
    CloseSaveMenu()
    savePage = AddObjFromLook("InGame_SaveMenu", LOOK, "Group")
    local box = AddObjFromLook("SaveName", LOOK, "Editbox", PAGE)
    if box ~= nil then
        box:SetPosition(0.5, -64, 0.3, 0)
        box:SetFocus()
    end
    local button = AddObjFromLook("Save", LOOK, "Button", PAGE)
    if button ~= nil then
        button:SetText(GetTranslation("GUI.translationtable:MenuSave"))
        button:SetPosition(0.5, -64, 0.36, 0)
        button:SetCallback("ClickedEvent", function()
            local name = box ~= nil and box:GetText() or ""
            if name ~= "" then
                szSaveName = name
                bNeedSave = true
                LeaveInGameSaveMenu()
            end
        end)
    end
end
