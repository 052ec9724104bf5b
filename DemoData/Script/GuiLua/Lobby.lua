-- The lobby page of the main menu, "DrawnObjRoot/MultiMenu". Logged out it asks for a user name and a password
-- (and an e-mail address for a new account); logged in it shows the user, the chat of the players online with a
-- line to send, the players' list and the automatch. The lobby's replies come to the fixed hooks below as the XML
-- text of the message; nothing else of a reply is read.
require("Data/Script/GuiLua/GuiHelpers.lua")

local PAGE = "DrawnObjRoot/MultiMenu"
local CHAT_LINES = 10  -- the chat lines the page keeps
local lobbyPage = nil
local behindPage = nil
local objects = {}  -- the page's objects, by name
local chat = {}  -- the last chat lines, oldest first

-- A member's text in a message's XML ("<name>text</name>", the first such element), its entities decoded.
local function Field(text, name)
    local value = (text or ""):match("<" .. name .. ">(.-)</" .. name .. ">")
    if value == nil then
        return nil
    end
    value = value:gsub("&lt;", "<"):gsub("&gt;", ">"):gsub("&quot;", '"'):gsub("&apos;", "'")
    value = value:gsub("&#(%d+);", function(code) return string.char(tonumber(code) % 256) end)
    return (value:gsub("&amp;", "&"))
end

-- Whether the reply's call result (its first "result" member) reports success.
local function Succeeded(text)
    return Field(text, "result") == "1"
end

local function SetStatus(text)
    if objects.Status ~= nil then
        objects.Status:SetText(text or "")
    end
end

-- A line on the page's status while it is open (a failed join to the opponent, for one).
function LobbyPage_SetStatus(text)
    SetStatus(text)
end

local function Show(names, visible)
    for _, name in ipairs(names) do
        if objects[name] ~= nil then
            objects[name]:SetVisible(visible)
        end
    end
end

local LOGGED_OUT = {"UserLabel", "User", "PasswordLabel", "Password", "EmailLabel", "Email", "Login", "CreateAccount"}
local LOGGED_IN = {"UserName", "ChatLog", "ChatLine", "Send", "Players", "PlayerList", "Automatch", "LeaveAutomatch",
    "Logout"}

-- The page's form for the lobby's state, logged in or out; loggedIn [opt] in place of the lobby's flag.
local function ShowForm(loggedIn)
    if loggedIn == nil then
        loggedIn = IsUserAuth() and true or false
    end
    Show(LOGGED_OUT, not loggedIn)
    Show(LOGGED_IN, loggedIn)
    if loggedIn and objects.UserName ~= nil then
        objects.UserName:SetText(GetTranslation("GUI.translationtable:LobbyLoggedAs") .. " " .. GetLoggedUser())
    end
end

local function BoxText(name)
    return objects[name] ~= nil and objects[name]:GetText() or ""
end

local function AddBox(name, label, y, password)
    objects[name .. "Label"] = GuiPage_AddText(name .. "Label", PAGE, label, 0.3, y)
    local box = AddObjFromLook(name, GuiPage_LOOK, "Editbox", PAGE)
    GuiPage_Place(box, 0.5, 0, y, 0)
    if box ~= nil and password then
        box:SetPassword(true)
    end
    objects[name] = box
end

local function AddButton(name, text, x, y, onClick)
    objects[name] = GuiPage_AddButton(name, PAGE, text, x, y, onClick, -64)
end

function CloseLobbyPage()
    lobbyPage = GuiPage_Close(lobbyPage)
    objects = {}
    if behindPage ~= nil then
        behindPage:SetVisible(true)
        behindPage = nil
    end
end

-- behind [opt]: the page the lobby page covers while it is open.
function LoadLobbyPage(behind)
    CloseLobbyPage()
    behindPage = behind
    if behindPage ~= nil then
        behindPage:SetVisible(false)
    end
    lobbyPage = GuiPage_Open("MultiMenu")
    objects.Title = GuiPage_AddText("Title", PAGE, GetTranslation("GUI.translationtable:LobbyTitle"), 0.5, 0.1, -64)
    objects.Status = GuiPage_AddText("Status", PAGE, "", 0.3, 0.18)
    -- Logged out.
    AddBox("User", GetTranslation("GUI.translationtable:LobbyUser"), 0.3, false)
    if objects.User ~= nil then
        objects.User:SetText(GetDefaultName() or "")
    end
    AddBox("Password", GetTranslation("GUI.translationtable:LobbyPassword"), 0.36, true)
    AddBox("Email", GetTranslation("GUI.translationtable:LobbyEmail"), 0.42, false)
    AddButton("Login", GetTranslation("GUI.translationtable:LobbyLogin"), 0.4, 0.52, function()
        SetStatus(GetTranslation("GUI.translationtable:LobbyWaiting"))
        SendRequestLogin(BoxText("User"), BoxText("Password"))
    end)
    AddButton("CreateAccount", GetTranslation("GUI.translationtable:LobbyCreateAccount"), 0.6, 0.52, function()
        SetStatus(GetTranslation("GUI.translationtable:LobbyWaiting"))
        SendRequestCreateAccount(BoxText("User"), BoxText("Password"), BoxText("Email"))
    end)
    -- Logged in.
    objects.UserName = GuiPage_AddText("UserName", PAGE, "", 0.1, 0.24)
    objects.ChatLog = GuiPage_AddText("ChatLog", PAGE, "", 0.1, 0.3)
    if objects.ChatLog ~= nil then
        objects.ChatLog:SetSize(0.5, 0, 0.4, 0)
        objects.ChatLog:SetWordWrap(true)
    end
    local line = AddObjFromLook("ChatLine", GuiPage_LOOK, "Editbox", PAGE)
    if line ~= nil then
        GuiPage_Place(line, 0.1, 0, 0.72, 0)
        line:SetSize(0.4, 0, 0, 24)
    end
    objects.ChatLine = line
    AddButton("Send", GetTranslation("GUI.translationtable:LobbySend"), 0.6, 0.72, function()
        local text = BoxText("ChatLine")
        if text ~= "" then
            SendRequestSendMessage(text)
            objects.ChatLine:SetText("")
        end
    end)
    AddButton("Players", GetTranslation("GUI.translationtable:LobbyPlayers"), 0.8, 0.24, function()
        SendRequestConnectedUserList()
    end)
    objects.PlayerList = GuiPage_AddText("PlayerList", PAGE, "", 0.7, 0.3)
    AddButton("Automatch", GetTranslation("GUI.translationtable:LobbyAutomatch"), 0.8, 0.6, function()
        SendRequestAutomatchRegister()
        SetStatus(GetTranslation("GUI.translationtable:LobbyLooking"))
    end)
    AddButton("LeaveAutomatch", GetTranslation("GUI.translationtable:LobbyLeaveAutomatch"), 0.8, 0.66, function()
        SendRequestAutomatchLeave()
        SetStatus("")
    end)
    AddButton("Logout", GetTranslation("GUI.translationtable:LobbyLogout"), 0.8, 0.72, function()
        Logout()
        SetStatus("")
        ShowForm(false)
    end)
    AddButton("Back", GetTranslation("GUI.translationtable:MenuBack"), 0.5, 0.9, CloseLobbyPage)
    ShowForm()
end

-- ---- The lobby's replies

function OnResponseCreateAccount(text)
    SetStatus(GetTranslation(Succeeded(text) and "GUI.translationtable:LobbyAccountMade"
        or "GUI.translationtable:LobbyAccountRefused"))
end

function OnResponseLogin(text)
    SetStatus(Succeeded(text) and "" or GetTranslation("GUI.translationtable:LobbyLoginRefused"))
    if lobbyPage ~= nil then
        ShowForm()
    end
end

-- The names of the players online, one a line.
function OnResponseConnectedUserList(text)
    local names = {}
    for user in (text or ""):gmatch("<Name>DataUser</Name><Members><user>(.-)</user>") do
        table.insert(names, user)
    end
    if objects.PlayerList ~= nil then
        objects.PlayerList:SetText(table.concat(names, "\n"))
    end
end

function OnNotificationChat(text)
    local from = Field(text, "msgfrom") or ""
    local message = Field(text, "message") or ""
    table.insert(chat, from .. ": " .. message)
    while #chat > CHAT_LINES do
        table.remove(chat, 1)
    end
    if objects.ChatLog ~= nil then
        objects.ChatLog:SetText(table.concat(chat, "\n"))
    end
end

function MultiMenu_OnServerDisconnect(text)
    chat = {}
    if lobbyPage ~= nil then
        SetStatus(GetTranslation("GUI.translationtable:LobbyDisconnected"))
        ShowForm(false)  -- the lobby clears its login once the hook has run
    end
end
