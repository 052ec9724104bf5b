-- The main menu's script: the profile page, then the home page. The menu's game state polls the globals that the
-- home page's buttons set ("bNewGame", "bContinue", "bLoadSave" with "szSaveName", "DifficultySelected", and the
-- side screens' "bStartCredits", "bLaunchCodex", "bLaunchGallery", "bLaunchFactions", "bLaunchArmyPainter",
-- "bPlayAnimViewer"); Host and Join start or find a LAN game; Quit ends the game.
local LOOK = "GuiEditorProject"
local PROFILE_PAGE = "DrawnObjRoot/ProfilePage"
local HOME_PAGE = "DrawnObjRoot/HomePage"
local NEW_PROFILE = "Player"

local function AddPage(name)
    local page = AddObjFromLook(name, LOOK, "Group")
    return page
end

-- A button of the page at the height given as a share of the screen (and at the width share column, the middle
-- by default), calling onClick when clicked.
local function AddButton(name, pagePath, text, height, onClick, column)
    local button = AddObjFromLook(name, LOOK, "Button", pagePath)
    if button == nil then
        return nil
    end
    button:SetText(text)
    button:SetPosition(column or 0.5, -64, height, 0)
    button:SetCallback("ClickedEvent", onClick)
    return button
end

local function AddTitle(pagePath, text)
    local title = AddObjFromLook("Title", LOOK, "BaseText", pagePath)
    if title ~= nil then
        title:SetText(text)
        title:SetPosition(0.5, -64, 0.2, 0)
    end
end

local function ClosePage(page)
    if page ~= nil then
        page:DestroyObj()
    end
end

local profilePage = nil

-- The picked profile becomes the default one: the next start opens the home page with it.
local function PickProfile(name)
    SelectCurrentProfile(name)
    HasDefaultProfil(name)
    ClosePage(profilePage)
    profilePage = nil
    LoadHomePage()
end

-- The profiles of the user folder, each a button that selects it, and one that creates a new profile.
function LoadSelectionProfil()
    profilePage = AddPage("ProfilePage")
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
function LoadHomePage()
    AddPage("HomePage")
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
    AddButton("Quit", HOME_PAGE, GetTranslation("GUI.translationtable:MenuQuit"), 0.53, function()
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
