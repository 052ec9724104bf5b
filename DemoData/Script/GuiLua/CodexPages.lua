-- What the codex, gallery and faction units pages share (Codex.lua, Gallery.lua and Factions.lua require it): their
-- texts and buttons, the page itself over the "CodexBG" background with its heading and Back button, and a name
-- marked new or locked.
require("Data/Script/GuiLua/GuiHelpers.lua")
CodexPages = {}
CodexPages.LOOK = GuiPage_LOOK

-- A text of the look at (x, y), shares of the parent's size.
function CodexPages.AddText(name, parent, text, x, y)
    return GuiPage_AddText(name, parent, text, x, y)
end

-- A button at (x, y) calling onClick when clicked; width [opt] a share of the parent's width.
function CodexPages.AddButton(name, parent, text, x, y, onClick, width)
    local button = GuiPage_AddButton(name, parent, text, x, y, onClick)
    if button ~= nil and width ~= nil then
        button:SetSize(width, 0, 0, 24)
    end
    return button
end

-- A button of an entry of the book at (x, y), width share wide, its name marked with its state: a locked entry's
-- button is shut, another calls onOpen when clicked.
function CodexPages.AddEntryButton(name, parent, entry, state, x, y, width, onOpen)
    local button = AddObjFromLook(name, CodexPages.LOOK, "Button", parent)
    if button == nil then
        return nil
    end
    button:SetText(CodexPages.Marked(entry, state))
    button:SetPosition(x, 0, y, 0)
    button:SetSize(width, 0, 0, 24)
    if state == "locked" then
        button:SetEnabled(false)
    else
        button:SetCallback("ClickedEvent", onOpen)
    end
    return button
end

-- The page "DrawnObjRoot/<name>": the codex background, the heading and Back, which calls onBack.
function CodexPages.AddPage(name, heading, onBack)
    AddObjFromLook(name, CodexPages.LOOK, "Group")
    local path = "DrawnObjRoot/" .. name
    local background = AddObjFromLook("Background", CodexPages.LOOK, "BaseImage", path)
    if background ~= nil then
        background:SetImage("CodexBG", "Page")
        background:SetSize(1, 0, 1, 0)
    end
    CodexPages.AddText("Heading", path, heading, 0.05, 0.05)
    local back = CodexPages.AddButton("Back", path, GetTranslation("GUI.translationtable:CodexBack"), 0, 0, onBack)
    if back ~= nil then
        back:SetPosition(1, -136, 1, -32)  -- in the bottom right corner at every screen size
    end
    return path
end

-- The name with the mark of its state ("new" or "locked"; "normal" has none).
function CodexPages.Marked(name, state)
    if state == "new" then
        return (name or "") .. " " .. GetTranslation("GUI.translationtable:CodexNew")
    elseif state == "locked" then
        return (name or "") .. " " .. GetTranslation("GUI.translationtable:CodexLocked")
    end
    return name or ""
end
