-- The in-game menu: Resume, Save (greyed when the battle refuses saving), Load, Options and Main menu (once the
-- player agrees). The menu's GUI state reads "WichPageToClose" on Escape (0 this page, 1 the save page, 2 the load
-- page, 3 the options) and calls the matching leave hook; it polls "bReturnToMainMenu", "bNeedLoad" with
-- "szLoadName" and "bNeedSave" with "szSaveName". The save and load pages are InGame_SaveMenu.lua's and InGame_LoadMenu.lua's.
require("Data/Script/GuiLua/GuiHelpers.lua")
local PAGE = "DrawnObjRoot/MenuInGame"
-- The page this file made, until it destroys it (GetObj would log a page that is not there). The play state
-- destroys the page and resets scripting when the battle ends, so no stale page is kept.
local menuPage = nil
local leaveQuestion = nil  -- the question before the main menu, while it is up

local function ClosePage()
    if leaveQuestion ~= nil then
        leaveQuestion:DestroyObj()
        leaveQuestion = nil
    end
    if menuPage ~= nil then
        menuPage:DestroyObj()
        menuPage = nil
    end
end

-- The main menu only once the player agrees, since what was not saved is lost with the battle.
local function AskMainMenu()
    if leaveQuestion ~= nil then
        return
    end
    leaveQuestion = GuiPage_Ask("MenuInGameLeaveAsk", GetTranslation("GUI.translationtable:MenuInGameLeaveAsk"),
        function()
            leaveQuestion = nil
            bReturnToMainMenu = true
        end, function()
            leaveQuestion = nil
        end)
end

local function AddButton(name, text, height, onClick)
    return GuiPage_AddButton(name, PAGE, text, 0.5, height, onClick, -64)
end

function ShowMenu(visible)
    if menuPage ~= nil then
        menuPage:SetVisible(visible)
    end
end

-- saveAllowed: the battle lets the game be saved now.
function LoadMenuInGame(saveAllowed)
    ClosePage()
    WichPageToClose = 0
    menuPage = GuiPage_Open("MenuInGame")
    AddButton("Resume", GetTranslation("GUI.translationtable:MenuResume"), 0.3, function()
        LeaveMenuInGame()
    end)
    -- The save, load and options pages take the menu's place until they close.
    local save = AddButton("Save", GetTranslation("GUI.translationtable:MenuSave"), 0.36, function()
        ShowMenu(false)
        LoadInGameSaveMenu()
        WichPageToClose = 1
    end)
    if save ~= nil and not saveAllowed then
        save:SetEnabled(false)
    end
    AddButton("Load", GetTranslation("GUI.translationtable:MenuLoad"), 0.42, function()
        ShowMenu(false)
        LoadInGameLoadMenu()
        WichPageToClose = 2
    end)
    AddButton("Options", GetTranslation("GUI.translationtable:MenuOptions"), 0.48, function()
        LoadOptionMenu(menuPage)
        WichPageToClose = 3
    end)
    AddButton("MainMenu", GetTranslation("GUI.translationtable:EndMainMenu"), 0.54, AskMainMenu)
end

-- Back to the battle: the page goes and the menu toggles back to the play screen.
function LeaveMenuInGame()
    ClosePage()
    GoToMenuInGameState()
end

function LeaveInGameSaveMenu()
    CloseSaveMenu()
    ShowMenu(true)
    WichPageToClose = 0
end

function LeaveInGameLoadMenu()
    CloseLoadMenu()
    ShowMenu(true)
    WichPageToClose = 0
end

-- Escape on the options screen leaves it as its Cancel does.
function LeaveOptionMenu()
    if CancelOptionMenu ~= nil then
        CancelOptionMenu()
    end
    WichPageToClose = 0
end

-- Before the return to the main menu: none of the menu's requests is left set.
function mig_resetBool()
    bReturnToMainMenu = false
    bNeedLoad = false
    bNeedSave = false
    ClosePage()
end
