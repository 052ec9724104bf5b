-- The main menu's script: the profile page, then the home page. The menu's game state polls the globals that the
-- home page's buttons set ("bNewGame", "bContinue", "bLoadSave" with "szSaveName", "DifficultySelected", and the
-- side screens' "bStartCredits", "bLaunchCodex", "bLaunchGallery", "bLaunchFactions", "bLaunchArmyPainter",
-- "bPlayAnimViewer"); Options opens the options screen (OptionMenu.lua); Host and Join start or find a LAN game;
-- Quit ends the game.
require("Data/Script/GuiLua/GuiHelpers.lua")
local PROFILE_PAGE = "DrawnObjRoot/ProfilePage"
local HOME_PAGE = "DrawnObjRoot/HomePage"
local NEW_PROFILE = "Player"

-- A button of the page at the height given as a share of the screen (and at the width share column, the middle
-- by default), calling onClick when clicked.
local function AddButton(name, pagePath, text, height, onClick, column)
    return GuiPage.AddButton(name, pagePath, text, column or 0.5, height, onClick, -64)
end

local function AddTitle(pagePath, text)
    GuiPage.AddText("Title", pagePath, text, 0.5, 0.2, -64)
end

local profilePage = nil

-- The picked profile becomes the default one: the next start opens the home page with it.
local function PickProfile(name)
    SelectCurrentProfile(name)
    HasDefaultProfil(name)
    profilePage = GuiPage.Close(profilePage)
    LoadHomePage()
end

-- The profiles of the user folder, each a button that selects it, and one that creates a new profile.
function LoadSelectionProfil()
    profilePage = GuiPage.Open("ProfilePage")
    AddTitle(PROFILE_PAGE, GetTranslation("GUI.translationtable:MenuChooseProfile"))
    local height = 0.3
    local profiles = GetProfileList() or {}
    for index, name in ipairs(profiles) do
        AddButton("Profile" .. index, PROFILE_PAGE, name, height, function() PickProfile(name) end)
        height = height + 0.06
    end
    AddButton("NewProfile", PROFILE_PAGE, GetTranslation("GUI.translationtable:MenuNewProfile"), height, function()
        if not ProfileExist(NEW_PROFILE) then
            CreateNewProfile(NEW_PROFILE)
        end
        PickProfile(NEW_PROFILE)
    end)
end

-- New game, Continue, Load (the newest save) and Quit.
local homePage = nil

function LoadHomePage()
    homePage = GuiPage.Open("HomePage")
    AddTitle(HOME_PAGE, GetTranslation("GUI.translationtable:MenuTitle"))
    AddButton("NewGame", HOME_PAGE, GetTranslation("GUI.translationtable:MenuNewGame"), 0.35, function()
        DifficultySelected = 1
        bNewGame = true
    end)
    AddButton("Continue", HOME_PAGE, GetTranslation("GUI.translationtable:MenuContinue"), 0.41, function()
        bContinue = true
    end)
    AddButton("Load", HOME_PAGE, GetTranslation("GUI.translationtable:MenuLoad"), 0.47, function()
        local saves = GetSaveList()
        if saves ~= nil and saves[1] ~= nil then
            szSaveName = saves[1].SaveName
            bLoadSave = true
        end
    end)
    AddButton("Options", HOME_PAGE, GetTranslation("GUI.translationtable:MenuOptions"), 0.53, function()
        LoadOptionMenu(homePage)
    end)
    AddButton("Quit", HOME_PAGE, GetTranslation("GUI.translationtable:MenuQuit"), 0.59, function()
        QuitGame()
    end)
    -- The side screens, in a column of their own.
    local SIDE = 0.8
    AddButton("Credits", HOME_PAGE, GetTranslation("GUI.translationtable:MenuCredits"), 0.35, function()
        bStartCredits = true
    end, SIDE)
    AddButton("Codex", HOME_PAGE, GetTranslation("GUI.translationtable:MenuCodex"), 0.41, function()
        bLaunchCodex = true
    end, SIDE)
    AddButton("Gallery", HOME_PAGE, GetTranslation("GUI.translationtable:MenuGallery"), 0.47, function()
        bLaunchGallery = true
    end, SIDE)
    AddButton("Factions", HOME_PAGE, GetTranslation("GUI.translationtable:MenuFactions"), 0.53, function()
        bLaunchFactions = true
    end, SIDE)
    AddButton("ArmyPainter", HOME_PAGE, GetTranslation("GUI.translationtable:MenuArmyPainter"), 0.59, function()
        bLaunchArmyPainter = true
    end, SIDE)
    AddButton("AnimViewer", HOME_PAGE, GetTranslation("GUI.translationtable:MenuAnimViewer"), 0.65, function()
        bPlayAnimViewer = true
    end, SIDE)
    -- A LAN game: host one on the challenge map, or look for one and join it.
    local LAN = 0.2
    AddButton("Host", HOME_PAGE, GetTranslation("GUI.translationtable:MenuHost"), 0.35, function()
        LaunchServer("Map_Chal01_Ringfield")
    end, LAN)
    AddButton("Join", HOME_PAGE, GetTranslation("GUI.translationtable:MenuJoin"), 0.41, function()
        RequireServerList()
    end, LAN)
    AddButton("Servers", HOME_PAGE, GetTranslation("GUI.translationtable:MenuServers"), 0.47, function()
        ShowServerList()
    end, LAN)
end

local serverButtons = {}

-- The servers found since Join, each a button that joins it; the Servers button shows the list again.
function ShowServerList()
    for _, button in ipairs(serverButtons) do
        button:DestroyObj()
    end
    serverButtons = {}
    local servers = GetServerList() or {}
    local height = 0.53
    for index, server in ipairs(servers) do
        local id = server.IdServer
        local button = AddButton("Server" .. index, HOME_PAGE, server.MapName, height, function()
            JoinServer(id)
        end, 0.2)
        if button ~= nil then
            table.insert(serverButtons, button)
        end
        height = height + 0.06
    end
end
