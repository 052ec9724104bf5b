-- The gallery page "GalleryLayout": "uiNbImages" pictures in "uiNbPages" pages of 15 thumbnails ("Vignette<n>" of
-- the imageset "GalleryVignettes", in "Thumbs/Thumb_<n>"), the locked ones ("ImagesInfos"[n].IsValid false) dimmed
-- and shut. A click on an unlocked thumbnail opens its popup, "Popup/Picture_<n>": the picture
-- "GalleryGalleryPopups_<n>_popup" of the imageset "GalleryGalleryPopups_<n>", which the gallery screen makes once
-- "iCurPopup" names it, with Previous and Next over the unlocked pictures and Close (which sets "iCurPopup" back to
-- 0). Back sets "bQuitGallery".
require("Data/Script/GuiLua/CodexPages.lua")

local Pages = CodexPages
local LOOK = Pages.LOOK
local AddButton = Pages.AddButton
local PAGE_NAME = "GalleryLayout"
local PAGE = "DrawnObjRoot/" .. PAGE_NAME
local THUMBS_NAME = "Thumbs"
local THUMBS = PAGE .. "/" .. THUMBS_NAME
local POPUP_NAME = "Popup"
local POPUP = PAGE .. "/" .. POPUP_NAME
local PER_PAGE = 15
local COLUMNS = 5

local currentPage = 1
local popupTimer = nil
local pageNumber = nil

local function IsUnlocked(n)
    local info = ImagesInfos ~= nil and ImagesInfos[n] or nil
    return info ~= nil and info.IsValid
end

-- The unlocked picture after (step 1) or before (step -1) n, round the gallery; n itself when no other is.
local function Neighbour(n, step)
    local count = uiNbImages or 0
    for k = 1, count do
        local candidate = (n - 1 + step * k) % count + 1
        if IsUnlocked(candidate) then
            return candidate
        end
    end
    return n
end

local function PopupImageset(n)
    return "GalleryGalleryPopups_" .. n
end

-- The buttons run inside their own click, where a destroyed object keeps its name until the click is over: the
-- popup's picture and the thumbnails are named by picture number, and the groups that hold them are kept.
local popup = nil
local picture = nil
local pictureNumber = 0
local thumbnails = {}

-- The screen makes the popup's imageset on its next frame: the picture is asked for again until the popup closes.
local function RefreshPicture()
    if picture ~= nil and pictureNumber ~= 0 then
        picture:SetImage(PopupImageset(pictureNumber), PopupImageset(pictureNumber) .. "_popup")
    end
end

local function ShowPicture(n)
    if n == pictureNumber then
        return
    end
    if picture ~= nil then
        picture:DestroyObj()
    end
    pictureNumber = n
    iCurPopup = n
    picture = AddObjFromLook("Picture_" .. n, LOOK, "BaseImage", POPUP)
    if picture ~= nil then
        picture:SetPosition(0.2, 0, 0.15, 0)
        picture:SetSize(0.6, 0, 0.6, 0)
    end
    RefreshPicture()
end

local function ClosePopup()
    if popupTimer ~= nil then
        popupTimer:Stop()
    end
    if popup ~= nil then
        popup:DestroyObj()
    end
    popup = nil
    picture = nil
    pictureNumber = 0
    iCurPopup = 0
end

local function OpenPopup(n)
    if popup == nil then
        popup = AddObjFromLook(POPUP_NAME, LOOK, "Group", PAGE)
        local frame = AddObjFromLook("Frame", LOOK, "BaseImage", POPUP)
        if frame ~= nil then
            frame:SetImage("CodexBG", "Page")
            frame:SetPosition(0.15, 0, 0.1, 0)
            frame:SetSize(0.7, 0, 0.8, 0)
        end
        AddButton("Previous", POPUP, GetTranslation("GUI.translationtable:GalleryPrevious"), 0.18, 0.78,
            function() ShowPicture(Neighbour(pictureNumber, -1)) end, 0.2)
        AddButton("Next", POPUP, GetTranslation("GUI.translationtable:GalleryNext"), 0.4, 0.78,
            function() ShowPicture(Neighbour(pictureNumber, 1)) end, 0.2)
        AddButton("Close", POPUP, GetTranslation("GUI.translationtable:GalleryClose"), 0.62, 0.78, ClosePopup, 0.2)
    end
    ShowPicture(n)
    if popupTimer == nil then
        popupTimer = Timer(0.05, RefreshPicture, false)  -- not a battle timer: it runs in the menus
    end
    popupTimer:Start()
end

local function ShowThumbnails(page)
    for _, thumb in ipairs(thumbnails) do
        thumb:DestroyObj()
    end
    thumbnails = {}
    currentPage = page
    for slot = 1, PER_PAGE do
        local n = (page - 1) * PER_PAGE + slot
        if n > (uiNbImages or 0) then
            break
        end
        local x = 0.08 + ((slot - 1) % COLUMNS) * 0.17
        local y = 0.15 + math.floor((slot - 1) / COLUMNS) * 0.22
        local thumb = AddObjFromLook("Thumb_" .. n, LOOK, "Button", THUMBS)
        if thumb ~= nil then
            table.insert(thumbnails, thumb)
            thumb:SetText("")
            thumb:SetPosition(x, 0, y, 0)
            thumb:SetSize(0.15, 0, 0.2, 0)
            local image = AddObjFromLook("Image", LOOK, "BaseImage", THUMBS .. "/Thumb_" .. n)
            if image ~= nil then
                image:SetImage("GalleryVignettes", "Vignette" .. n)
                image:SetSize(1, 0, 1, 0)
            end
            if IsUnlocked(n) then
                thumb:SetCallback("ClickedEvent", function() OpenPopup(n) end)
            else
                thumb:SetEnabled(false)
                if image ~= nil then
                    image:SetAlpha(0.3)
                end
            end
        end
    end
    if pageNumber ~= nil then
        pageNumber:SetText(GetTranslation("GUI.translationtable:GalleryPage") .. " " .. page .. " / " .. (uiNbPages or 0))
    end
end

local function LoadGalleryPage()
    Pages.AddPage(PAGE_NAME, GetTranslation("GUI.translationtable:MenuGallery"), function()
        ClosePopup()
        bQuitGallery = true
    end)
    pageNumber = Pages.AddText("PageNumber", PAGE, "", 0.17, 0.88)
    AddObjFromLook(THUMBS_NAME, LOOK, "Group", PAGE)
    AddButton("PreviousPage", PAGE, "<", 0.05, 0.88, function()
        if currentPage > 1 then
            ShowThumbnails(currentPage - 1)
        end
    end, 0.1)
    AddButton("NextPage", PAGE, ">", 0.42, 0.88, function()
        if currentPage < (uiNbPages or 0) then
            ShowThumbnails(currentPage + 1)
        end
    end, 0.1)
    iCurPopup = 0
    if (uiNbPages or 0) > 0 then
        ShowThumbnails(1)
    end
end

LoadGalleryPage()
