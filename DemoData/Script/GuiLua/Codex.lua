-- The codex page "CodexLayout": the chapters of "Chapters" (set by the codex screen) on the left, each with its
-- titles as buttons ("Title_<c>_<t>") marked new or locked (a locked title cannot be opened), and the opened title's
-- paragraphs on the right ("Page_<c>_<t>/Paragraph_<p>"): texts, and pictures ("IMG:" and the picture's path) shown
-- as the image "Chapter_<c>_Title_<t>_<p>_tex" of the imageset "Chapter_<c>_Title_<t>_<p>". Opening a title sets
-- "iReadChapter" and "iReadTitle". The page is drawn by "ShowPages", which the codex state calls once "bFinalize" is
-- set; Back sets "bQuitCodex".
require("Data/Script/GuiLua/CodexPages.lua")

local Pages = CodexPages
local PAGE_NAME = "CodexLayout"
local PAGE = "DrawnObjRoot/" .. PAGE_NAME
local PICTURE = "IMG:"

local titleButtons = {}
local openPage = nil
local openName = nil

-- The title's paragraphs in a page of their own, "Page_<c>_<t>"; the title counts as read. A click on a title
-- runs inside that button's event, where a destroyed object keeps its name until the event is over: each title's
-- page has its own name, and the title already open is left as it is.
local function OpenTitle(chapter, index)
    local name = "Page_" .. chapter .. "_" .. index
    if openName == name then
        return
    end
    if openPage ~= nil then
        openPage:DestroyObj()
    end
    openName = name
    openPage = AddObjFromLook(name, Pages.LOOK, "Group", PAGE)
    local parent = PAGE .. "/" .. name
    local title = Chapters[chapter][index]
    local y = 0.15
    for paragraph, entry in ipairs(title) do
        local object = "Paragraph_" .. paragraph
        if string.sub(entry.Text, 1, #PICTURE) == PICTURE then
            local picture = AddObjFromLook(object, Pages.LOOK, "BaseImage", parent)
            if picture ~= nil then
                local set = "Chapter_" .. chapter .. "_Title_" .. index .. "_" .. paragraph
                picture:SetImage(set, set .. "_tex")
                picture:SetPosition(0.45, 0, y, 0)
                picture:SetSize(0.3, 0, 0.2, 0)
            end
            y = y + 0.22
        else
            Pages.AddText(object, parent, entry.Text, 0.45, y)
            y = y + 0.08
        end
    end
    iReadChapter = chapter
    iReadTitle = index
    title.State = "normal"
    local button = titleButtons[chapter .. "_" .. index]
    if button ~= nil then
        button:SetText(Pages.Marked(title.Title, title.State))
    end
end

function ShowPages()
    bFinalize = false
    local y = 0.15
    for chapter, entry in ipairs(Chapters or {}) do
        Pages.AddText("Chapter_" .. chapter, PAGE, entry.Name, 0.05, y)
        y = y + 0.07
        for index, title in ipairs(entry) do
            titleButtons[chapter .. "_" .. index] = Pages.AddEntryButton("Title_" .. chapter .. "_" .. index, PAGE,
                title.Title, title.State, 0.07, y, 0.3, function() OpenTitle(chapter, index) end)
            y = y + 0.06
        end
    end
end

Pages.AddPage(PAGE_NAME, GetTranslation("GUI.translationtable:MenuCodex"), function() bQuitCodex = true end)
bFinalize = true
