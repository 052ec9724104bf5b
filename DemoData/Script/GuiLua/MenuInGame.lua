-- The in-game menu: Resume, Save (greyed when the battle refuses saving), Load, Options and Main menu. The menu's
-- GUI state reads "WichPageToClose" on Escape (0 this page, 1 the save page, 2 the load page, 3 the options) and
-- calls the matching leave hook; it polls "bReturnToMainMenu", "bNeedLoad" with "szLoadName" and "bNeedSave" with
-- "szSaveName". The save and load pages are InGame_SaveMenu.lua's and InGame_LoadMenu.lua's.
local LOOK = "GuiEditorProject"
local PAGE = "DrawnObjRoot/MenuInGame"
-- The page this file made, until it destroys it (GetObj would log a page that is not there). The play state
-- destroys the page and resets scripting when the battle ends, so no stale page is kept.
local menuPage = nil

local function ClosePage()
    if menuPage ~= nil then
        menuPage:DestroyObj()
        menuPage = nil
    end
end

local function AddButton(name, text, height, onClick)
    local button = AddObjFromLook(name, LOOK, "Button", PAGE)
    if button ~= nil then
        button:SetText(text)
        button:SetPosition(0.5, -64, height, 0)
        button:SetCallback("ClickedEvent", onClick)
    end
    return button
end

-- saveAllowed: the battle lets the game be saved now.
function LoadMenuInGame(saveAllowed)
    ClosePage()
    WichPageToClose = 0
    menuPage = AddObjFromLook("MenuInGame", LOOK, "Group")
    AddButton("Resume", GetTranslation("GUI.translationtable:MenuResume"), 0.3, function()
        LeaveMenuInGame()
    end)
    local save = AddButton("Save", GetTranslation("GUI.translationtable:MenuSave"), 0.36, function()
        WichPageToClose = 1
        LoadInGameSaveMenu()
    end)
    if save ~= nil and not saveAllowed then
        save:SetEnabled(false)
    end
    AddButton("Load", GetTranslation("GUI.translationtable:MenuLoad"), 0.42, function()
        WichPageToClose = 2
        LoadInGameLoadMenu()
    end)
    AddButton("Options", GetTranslation("GUI.translationtable:MenuOptions"), 0.48, function()
        WichPageToClose = 3
    end)
    AddButton("MainMenu", GetTranslation("GUI.translationtable:EndMainMenu"), 0.54, function()
        bReturnToMainMenu = true
    end)
end

-- Back to the battle: the page goes and the menu toggles back to the play screen.
function LeaveMenuInGame()
    ClosePage()
    GoToMenuInGameState()
end

function LeaveInGameSaveMenu()
    CloseSaveMenu()
    WichPageToClose = 0
end

function LeaveInGameLoadMenu()
    CloseLoadMenu()
    WichPageToClose = 0
end

function LeaveOptionMenu()
    WichPageToClose = 0
end

-- Before the return to the main menu: none of the menu's requests is left set.
function mig_resetBool()
    bReturnToMainMenu = false
    bNeedLoad = false
    bNeedSave = false
    ClosePage()
end
