-- The message panel of a battle. A scenario's "DisplayMessage" holds the camera, hides the battle interface,
-- calls LoadDisplayMessage with the message, the map's title [opt] and a second text [opt], and pauses the battle;
-- the panel's Close button stops the briefing's voice, gives the battle camera back and ends the pause.
require("Data/Script/GuiLua/GuiHelpers.lua")

local PAGE = "DrawnObjRoot/DisplayMessage"
local messagePage = nil

local function AddWrappedText(name, text, y, height)
    local label = GuiPage_AddText(name, PAGE, text, 0.24, y)
    if label ~= nil then
        label:SetSize(0.52, 0, height, 0)
        label:SetWordWrap(true)
    end
    return label
end

function LoadDisplayMessage(message, title, second)
    messagePage = GuiPage_Close(messagePage)
    messagePage = GuiPage_Open("DisplayMessage")
    local panel = AddObjFromLook("Panel", GuiPage_LOOK, "Panel", PAGE)
    if panel ~= nil then
        panel:SetPosition(0.2, 0, 0.2, 0)
        panel:SetSize(0.6, 0, 0.55, 0)
    end
    AddWrappedText("Title", title or "", 0.23, 0.06)
    AddWrappedText("Message", message or "", 0.3, 0.22)
    AddWrappedText("Second", second or "", 0.53, 0.12)
    GuiPage_AddButton("Close", PAGE, GetTranslation("GUI.translationtable:MessageClose"), 0.5, 0.68,
        CloseDisplayMessage, -64)
end

function CloseDisplayMessage()
    if messagePage == nil then
        return
    end
    messagePage = GuiPage_Close(messagePage)
    StopBriefing()
    GoToCameraBattle()
    SetPause(false, false)
end
