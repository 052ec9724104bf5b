-- The end-of-game page: victory or defeat, Continue (to the next map, the credits after the campaign's last map,
-- or the main menu: "bNeedContinue"), Load (the load page, whose pick loads the save) and Main menu
-- ("bNeedBackToMain").
local LOOK = "GuiEditorProject"
local PAGE = "DrawnObjRoot/EndGame"

local function AddButton(name, text, height, onClick)
    local button = AddObjFromLook(name, LOOK, "Button", PAGE)
    if button ~= nil then
        button:SetText(text)
        button:SetPosition(0.5, -64, height, 0)
        button:SetCallback("ClickedEvent", onClick)
    end
    return button
end

-- won: the local side's battle is over; lastMap: no map follows this one; unfought: a side had no unit, so there
-- was no battle to win or lose.
function LoadEndGame(won, lastMap, unfought)
    AddObjFromLook("EndGame", LOOK, "Group")
    local title = AddObjFromLook("Result", LOOK, "BaseText", PAGE)
    if title ~= nil then
        local key = won and "GUI.translationtable:EndVictory" or "GUI.translationtable:EndDefeat"
        if unfought then
            key = "GUI.translationtable:EndUnfought"
        end
        title:SetText(GetTranslation(key))
        title:SetPosition(0.5, -64, 0.2, 0)
    end
    if unfought then
        local reason = AddObjFromLook("Reason", LOOK, "BaseText", PAGE)
        if reason ~= nil then
            reason:SetText(GetTranslation("GUI.translationtable:EndUnfoughtReason"))
            reason:SetPosition(0.5, -160, 0.28, 0)
        end
    end
    if won then
        AddButton("Continue", GetTranslation("GUI.translationtable:MenuContinue"), 0.4, function()
            bNeedContinue = true
        end)
    end
    AddButton("Load", GetTranslation("GUI.translationtable:MenuLoad"), 0.46, function()
        LoadInGameLoadMenu(function(name) LoadSave(name) end)
    end)
    AddButton("MainMenu", GetTranslation("GUI.translationtable:EndMainMenu"), 0.52, function()
        bNeedBackToMain = true
    end)
end
