-- The options screen: a row of tabs for its four pages (OptionVideo.lua, OptionSound.lua, OptionGame.lua and
-- OptionShortCut.lua), Accept and Cancel. The pages change the configuration's working copy; Accept makes it the
-- live one and writes it to the configuration file (after asking for a restart when a page needs one), Cancel
-- puts the live values back into the working copy and the running sound levels. Opened from the home page and
-- from the in-game menu, where it is page 3 of "WichPageToClose".
require("Data/Script/GuiLua/GuiHelpers.lua")

-- Set by a page whose change only takes effect once the game starts again (the resolution, the language).
OptionNeedRestart = false

local MENU = "DrawnObjRoot/OptionMenu"
-- Each tab: its button, the functions of its page's file that build the page (returning it) and destroy it. The
-- pages are built once with the screen and shown one at a time.
local TABS = {
    {button = "TabVideo", open = "LoadOptionVideo", close = "CloseOptionVideo"},
    {button = "TabSound", open = "LoadOptionSound", close = "CloseOptionSound"},
    {button = "TabGame", open = "LoadOptionGame", close = "CloseOptionGame"},
    {button = "TabShortCut", open = "LoadOptionShortCut", close = "CloseOptionShortCut"},
}

local menuPage = nil
local background = nil
local behindPage = nil  -- the page the options cover, shown again when they close
local opened = nil  -- what the working copy held when the screen opened

local pages = {}  -- the built page of each tab

local function CloseTabs()
    for _, tab in ipairs(TABS) do
        local close = _G[tab.close]
        if close ~= nil then
            close()
        end
    end
    pages = {}
end

function ShowOptionPage(index)
    for other, page in pairs(pages) do
        page:SetVisible(other == index)
    end
end

function IsOptionMenuOpen()
    return menuPage ~= nil
end

-- Takes the screen's objects away and shows the page it covered.
local function TakeAway()
    CloseTabs()
    menuPage = GuiPage_Close(menuPage)
    background = GuiPage_Close(background)
    if behindPage ~= nil then
        behindPage:SetVisible(true)
        behindPage = nil
    end
end

-- behind [opt]: the page the screen covers (hidden while it is open).
function LoadOptionMenu(behind)
    TakeAway()
    OptionNeedRestart = false
    opened = {video = GetOptionVideo() or {}, game = GetOptionGame() or {}}
    behindPage = behind
    if behindPage ~= nil then
        behindPage:SetVisible(false)
    end
    background = AddObjFromLook("om_ImgBGBlack", GuiPage_LOOK, "BaseImage")
    if background ~= nil then
        background:SetImage("Components_1", "BlackBG")
        background:SetSize(1, 0, 1, 0)
    end
    menuPage = GuiPage_Open("OptionMenu")
    GuiPage_AddText("Title", MENU, GetTranslation("GUI.translationtable:OptionTitle"), 0.1, 0.04)
    local labels = {GetTranslation("GUI.translationtable:OptionVideo"),
        GetTranslation("GUI.translationtable:OptionSound"), GetTranslation("GUI.translationtable:OptionGame"),
        GetTranslation("GUI.translationtable:OptionShortCut")}
    -- Widths in shares of the screen, so that the row fits a small window too.
    for index, tab in ipairs(TABS) do
        local button = GuiPage_AddButton(tab.button, MENU, labels[index], 0.1 + 0.2 * (index - 1), 0.1, function()
            ShowOptionPage(index)
        end)
        if button ~= nil then
            button:SetSize(0.18, 0, 0, 24)
        end
    end
    local accept = GuiPage_AddButton("Accept", MENU, GetTranslation("GUI.translationtable:OptionAccept"), 0.3, 0.92,
        AcceptOptionMenu)
    local cancel = GuiPage_AddButton("Cancel", MENU, GetTranslation("GUI.translationtable:OptionCancel"), 0.52, 0.92,
        CancelOptionMenu)
    for _, button in ipairs({accept, cancel}) do
        button:SetSize(0.18, 0, 0, 24)
    end
    for index, tab in ipairs(TABS) do
        local open = _G[tab.open]
        pages[index] = open ~= nil and open() or nil
    end
    ShowOptionPage(1)
end

-- Leaves the screen without touching the configuration; in the in-game menu its page is the menu's again.
function CloseOptionMenu()
    TakeAway()
    if WichPageToClose == 3 then
        WichPageToClose = 0
    end
end

local function Commit()
    ApplySoundOption()
    ApplyGameOption()
    NeedUpdateConfig()
    SaveConfig()
    -- In a battle the screen's key hints follow the new bindings.
    if OnChangeShortcuts ~= nil then
        OnChangeShortcuts()
    end
end

function AcceptOptionMenu()
    if menuPage == nil then
        return
    end
    if not OptionNeedRestart then
        Commit()
        CloseOptionMenu()
        return
    end
    -- Kept either way; Yes restarts the game at once, No leaves the change for the next start.
    GuiPage_Ask("om_ButtonBGBlack", GetTranslation("GUI.translationtable:OptionRestart"), function()
        Commit()
        CloseOptionMenu()
        NeedRestartGame()
    end, function()
        Commit()
        CloseOptionMenu()
    end)
end

function CancelOptionMenu()
    if menuPage == nil then
        return
    end
    -- The full-screen switch changed the display at once: it switches back below.
    local video = GetOptionVideo() or {}
    local toggled = opened.video.IsFullScreen ~= nil and video.IsFullScreen ~= opened.video.IsFullScreen
    -- Restoring the game options makes the working copy's language the live one: the language the screen opened
    -- with goes back first.
    if opened.game.Lang ~= nil then
        SetLang(opened.game.Lang)
    end
    NeedRestoreConfig()
    -- The sound setters changed the running levels at once.
    SetVolume(GetVolume())
    SetVolumeMusique(GetVolumeMusique())
    SetVolumeFX(GetVolumeFX())
    SetVolumeVoice(GetVolumeVoice())
    if toggled then
        SetOptionFullScreen(opened.video.IsFullScreen)
    end
    CloseOptionMenu()
end
