-- The main menu's script: the profile page, then the home page. The menu's game state polls the globals that the
-- home page's buttons set ("bNewGame" with "DifficultySelected", "bContinue", "bLoadSave" with "szSaveName",
-- "bPlayMission" with "szMissionMap", and the side screens' "bStartCredits", "bLaunchCodex", "bLaunchGallery",
-- "bLaunchFactions", "bLaunchArmyPainter", "bPlayAnimViewer"); it calls "InitLoadDescText" and
-- "InitPlayAgainDescText" when "bLoad_NeedInitText" or "bNeedInitText" asks for a save's or a map's text. Options
-- opens the options screen (OptionMenu.lua); Host and Join start or find a LAN game, Lobby opens the lobby page
-- (Lobby.lua); Quit ends the game.
require("Data/Script/GuiLua/GuiHelpers.lua")
require("Data/Script/GuiLua/Lobby.lua")

local PROFILE_PAGE = "DrawnObjRoot/ProfilePage"
local HOME_PAGE = "DrawnObjRoot/HomePage"
local DEFAULT_PROFILE = "Player"
local PROFILE_ROWS = 8  -- the profiles the page shows
local DIFFICULTY_NORMAL = 1

-- A button of the page at the height given as a share of the screen (and at the width share column, the middle
-- by default), calling onClick when clicked.
local function AddButton(name, pagePath, text, height, onClick, column)
    return GuiPage_AddButton(name, pagePath, text, column or 0.5, height, onClick, -64)
end

local function AddTitle(pagePath, text)
    GuiPage_AddText("Title", pagePath, text, 0.5, 0.2, -64)
end

-- ---- The profile page: a row per profile (pick it, or delete it once asked), and a new one by the name in the box.

local profilePage = nil
local profileRows = {}  -- each row's pick and delete buttons
local activeProfile = nil  -- the profile the home page names

-- The menu's state selects the default profile through this global at start-up, as the page does on a pick: the
-- profile it names becomes the one the home page shows. The game's own function is kept once, whatever the
-- number of times this file runs.
SelectCurrentProfile_OfGame = SelectCurrentProfile_OfGame or SelectCurrentProfile
function SelectCurrentProfile(name)
    SelectCurrentProfile_OfGame(name)
    if type(name) == "string" and ProfileExist(name) then
        activeProfile = name
    end
end

-- The picked profile becomes the default one: the next start opens the home page with it.
local function PickProfile(name)
    SelectCurrentProfile(name)
    HasDefaultProfil(name)
    profilePage = GuiPage_Close(profilePage)
    profileRows = {}
    LoadHomePage()
end

local function ShowProfiles()
    local profiles = GetProfileList() or {}
    for index, row in ipairs(profileRows) do
        local name = profiles[index]
        row.pick:SetVisible(name ~= nil)
        row.delete:SetVisible(name ~= nil)
        row.pick:SetText(name or "")
        row.name = name
    end
end

local function AskToDelete(row)
    if row.name == nil then
        return
    end
    local name = row.name
    GuiPage_Ask("ButtonBGBlack", GetTranslation("GUI.translationtable:MenuDeleteProfileAsk") .. " " .. name, function()
        DeleteProfile(name)
        ShowProfiles()
    end)
end

function LoadSelectionProfil()
    profilePage = GuiPage_Close(profilePage)
    profilePage = GuiPage_Open("ProfilePage")
    AddTitle(PROFILE_PAGE, GetTranslation("GUI.translationtable:MenuChooseProfile"))
    profileRows = {}
    for index = 1, PROFILE_ROWS do
        local row = {}
        local height = 0.26 + 0.05 * (index - 1)
        row.pick = AddButton("Profile" .. index, PROFILE_PAGE, "", height, function()
            if row.name ~= nil then
                PickProfile(row.name)
            end
        end)
        row.delete = AddButton("Delete" .. index, PROFILE_PAGE, GetTranslation("GUI.translationtable:MenuDelete"),
            height, function() AskToDelete(row) end, 0.5)
        GuiPage_Place(row.delete, 0.5, 80, height, 0)
        profileRows[index] = row
    end
    local refused = GuiPage_AddText("Refused", PROFILE_PAGE, "", 0.5, 0.82, -64)
    -- The name box comes when asked for: a box with the focus would take the pointer's presses from whatever
    -- follows the page.
    local box = nil
    AddButton("NameProfile", PROFILE_PAGE, GetTranslation("GUI.translationtable:MenuNameProfile"), 0.7, function()
        if box == nil then
            box = AddObjFromLook("ProfileName", GuiPage_LOOK, "Editbox", PROFILE_PAGE)
            GuiPage_Place(box, 0.5, 80, 0.7, 0)
        end
        if box ~= nil then
            box:SetFocus(true)
        end
    end)
    -- The box's name (the default one without a name); an existing profile is picked as it is. A refused name
    -- says why, with the character at fault.
    AddButton("NewProfile", PROFILE_PAGE, GetTranslation("GUI.translationtable:MenuNewProfile"), 0.76, function()
        local name = box ~= nil and box:GetText() or ""
        if name == "" then
            name = DEFAULT_PROFILE
        end
        local reason, detail = nil, nil
        if not ProfileExist(name) then
            reason, detail = CreateNewProfile(name)
        end
        if ProfileExist(name) then
            PickProfile(name)
        elseif refused ~= nil then
            local text = GetTranslation(reason or "GUI.translationtable:MenuProfileRefused")
            refused:SetText(detail ~= nil and (text .. " " .. detail) or text)
        end
    end)
    ShowProfiles()
end

-- ---- The home page

local homePage = nil
local lanStatus = nil  -- what became of the last LAN join
local homeButtons = {}  -- the page's own buttons, hidden while one of its lists is open
local difficulty = DIFFICULTY_NORMAL
local lists = {}  -- the open list pages of the home page, by name

local function ShowHome(visible)
    for _, button in ipairs(homeButtons) do
        button:SetVisible(visible)
    end
end

local function AddHomeButton(name, text, height, onClick, column)
    local button = AddButton(name, HOME_PAGE, text, height, onClick, column)
    if button ~= nil then
        table.insert(homeButtons, button)
    end
    return button
end

local function DifficultyName()
    local names = {GetTranslation("GUI.translationtable:MenuEasy"), GetTranslation("GUI.translationtable:MenuNormal"),
        GetTranslation("GUI.translationtable:MenuHard")}
    return names[difficulty + 1]
end

local function CloseList(name)
    lists[name] = GuiPage_Close(lists[name])
    ShowHome(true)
end

-- A list page "DrawnObjRoot/HomePage/<name>" over the home page: a button per entry (calling onPick(entry)), the
-- picked entry's text in "Desc" with its scroll bar "ScrollbarDesc", the action button and Back.
local function OpenList(name, entries, labelOf, onPick, actionText, onAction)
    CloseList(name)
    ShowHome(false)
    local page, path = GuiPage_Open(name, nil, HOME_PAGE)
    lists[name] = page
    for index, entry in ipairs(entries) do
        local button = AddButton("Entry" .. index, path, labelOf(entry), 0.3 + 0.05 * (index - 1), function()
            onPick(entry)
        end, 0.3)
        if button ~= nil and entry.IsUnlock == 0 then
            button:SetEnabled(false)
        end
    end
    local desc = GuiPage_AddText("Desc", path, "", 0.5, 0.3)
    if desc ~= nil then
        desc:SetSize(0.4, 0, 0.3, 0)
        desc:SetWordWrap(true)
    end
    local bar = AddObjFromLook("ScrollbarDesc", GuiPage_LOOK, "Scrollbar", path)
    GuiPage_Place(bar, 0.9, 0, 0.3, 0)
    local action = AddButton("Action", path, actionText, 0.7, onAction, 0.6)
    if action ~= nil then
        action:SetEnabled(false)  -- until an entry is picked
    end
    AddButton("Back", path, GetTranslation("GUI.translationtable:MenuBack"), 0.7, function() CloseList(name) end, 0.4)
    return path
end

local function EnableAction(name)
    if lists[name] ~= nil then
        local action = lists[name]:GetChild("Action")
        if action ~= nil then
            action:SetEnabled(true)
        end
    end
end

local function SetDesc(name, text)
    if lists[name] ~= nil then
        local desc = lists[name]:GetChild("Desc")
        if desc ~= nil then
            desc:SetText(text or "")
        end
    end
end

-- The saves of the profile; a picked one shows its map and may be loaded.
local pickedSave = nil

local function OpenLoadMenu()
    OpenList("LoadMenu", GetSaveList() or {}, function(save) return save.SaveName end, function(save)
        pickedSave = save
        szSaveName = save.SaveName
        bLoad_NeedInitText = true
        EnableAction("LoadMenu")
    end, GetTranslation("GUI.translationtable:MenuLoad"), function()
        bLoadSave = true
    end)
end

function InitLoadDescText()
    bLoad_NeedInitText = false
    if pickedSave ~= nil then
        local map = GetMapInfo(pickedSave.MapName)
        SetDesc("LoadMenu", map ~= nil and map.Title or pickedSave.MapName)
    end
end

-- The challenge maps; a picked one shows its title and text and may be played at the chosen difficulty.
local pickedMap = nil

local function OpenChallenges()
    local chooser = AddObjFromLook("MapList", GuiPage_LOOK, "Listbox", HOME_PAGE)
    local maps = chooser ~= nil and FillMapList(chooser, "ChallengeMapList") or {}
    if chooser ~= nil then
        chooser:DestroyObj()
    end
    OpenList("MenuPlayAgain", maps, function(map) return map.Title end, function(map)
        pickedMap = map
        szMissionMap = map.Map
        bNeedInitText = true
        EnableAction("MenuPlayAgain")
    end, GetTranslation("GUI.translationtable:MenuPlay"), function()
        DifficultySelected = difficulty
        bPlayMission = true
    end)
end

function InitPlayAgainDescText()
    bNeedInitText = false
    if pickedMap ~= nil then
        SetDesc("MenuPlayAgain", pickedMap.Title .. "\n\n" .. pickedMap.Desc)
    end
end

function LoadHomePage()
    homePage = GuiPage_Open("HomePage")
    homeButtons = {}
    lists = {}
    AddTitle(HOME_PAGE, GetTranslation("GUI.translationtable:MenuTitle"))
    AddHomeButton("NewGame", GetTranslation("GUI.translationtable:MenuNewGame"), 0.35, function()
        DifficultySelected = difficulty
        bNewGame = true
    end)
    -- The difficulty of a new game and of a challenge, beside New game.
    local shown = nil
    local function StepDifficulty(step)
        difficulty = math.max(0, math.min(2, difficulty + step))
        shown:SetText(DifficultyName())
    end
    local previous = AddHomeButton("DifficultyPrevious", "<", 0.35, function() StepDifficulty(-1) end)
    local next = AddHomeButton("DifficultyNext", ">", 0.35, function() StepDifficulty(1) end)
    for index, button in ipairs({previous, next}) do
        button:SetSize(0, 24, 0, 24)
        GuiPage_Place(button, 0.5, index == 1 and 72 or 176, 0.35, 0)
    end
    shown = GuiPage_AddText("DifficultyValue", HOME_PAGE, DifficultyName(), 0.5, 0.35, 100)
    table.insert(homeButtons, shown)
    AddHomeButton("Continue", GetTranslation("GUI.translationtable:MenuContinue"), 0.41, function()
        bContinue = true
    end)
    AddHomeButton("Load", GetTranslation("GUI.translationtable:MenuLoad"), 0.47, OpenLoadMenu)
    AddHomeButton("Challenge", GetTranslation("GUI.translationtable:MenuChallenge"), 0.53, OpenChallenges)
    AddHomeButton("Options", GetTranslation("GUI.translationtable:MenuOptions"), 0.59, function()
        LoadOptionMenu(homePage)
    end)
    AddHomeButton("Quit", GetTranslation("GUI.translationtable:MenuQuit"), 0.65, function()
        QuitGame()
    end)
    AddHomeButton("Profiles", GetTranslation("GUI.translationtable:MenuProfiles"), 0.75, function()
        homePage = GuiPage_Close(homePage)
        LoadSelectionProfil()
    end)
    if activeProfile ~= nil then
        table.insert(homeButtons, GuiPage_AddText("ActiveProfile", HOME_PAGE,
            GetTranslation("GUI.translationtable:MenuActiveProfile") .. " " .. activeProfile, 0.5, 0.75, 72))
    end
    -- The side screens, in a column of their own.
    local SIDE = 0.8
    local sides = {
        {"Credits", GetTranslation("GUI.translationtable:MenuCredits"), "bStartCredits"},
        {"Codex", GetTranslation("GUI.translationtable:MenuCodex"), "bLaunchCodex"},
        {"Gallery", GetTranslation("GUI.translationtable:MenuGallery"), "bLaunchGallery"},
        {"Factions", GetTranslation("GUI.translationtable:MenuFactions"), "bLaunchFactions"},
        {"ArmyPainter", GetTranslation("GUI.translationtable:MenuArmyPainter"), "bLaunchArmyPainter"},
        {"AnimViewer", GetTranslation("GUI.translationtable:MenuAnimViewer"), "bPlayAnimViewer"},
    }
    for index, side in ipairs(sides) do
        local global = side[3]
        AddHomeButton(side[1], side[2], 0.35 + 0.06 * (index - 1), function() _G[global] = true end, SIDE)
    end
    -- A LAN game: host one on the challenge map, or look for one and join it; the lobby page above them.
    local LAN = 0.2
    AddHomeButton("Lobby", GetTranslation("GUI.translationtable:MenuLobby"), 0.29, function()
        LoadLobbyPage(homePage)
    end, LAN)
    AddHomeButton("Host", GetTranslation("GUI.translationtable:MenuHost"), 0.35, function()
        LaunchServer("Map_Chal01_Ringfield")
        ShowLanStatus()
    end, LAN)
    AddHomeButton("Join", GetTranslation("GUI.translationtable:MenuJoin"), 0.41, function()
        RequireServerList()
    end, LAN)
    AddHomeButton("Servers", GetTranslation("GUI.translationtable:MenuServers"), 0.47, function()
        ShowServerList()
    end, LAN)
    lanStatus = GuiPage_AddText("LanStatus", HOME_PAGE, "", 0.05, 0.9, 0)
    ShowLanStatus()
end

-- The LAN game's state on the home page: this game waits for its opponent, or the last match's opponent left it.
local LAN_STATUS_TEXTS = {waiting = "GUI.translationtable:MenuHostWaiting",
    opponentLeft = "GUI.translationtable:MenuOpponentLeft"}
function ShowLanStatus()
    local key = LAN_STATUS_TEXTS[GetLanStatus() or ""]
    if homePage ~= nil and lanStatus ~= nil then
        lanStatus:SetText(key ~= nil and GetTranslation(key) or "")
    end
end

-- The lobby's word on a join that failed ("reason" of its notification), on the page the player joined from.
function OnNotificationConnectionWithOpponentFailed(text)
    local reason = (text or ""):match("<reason>(.-)</reason>") or ""
    local shown = GetTranslation("GUI.translationtable:MenuJoinFailed") .. " " .. reason
    if homePage ~= nil and lanStatus ~= nil then
        lanStatus:SetText(shown)
    end
    LobbyPage_SetStatus(shown)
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
