-- The video page of the options screen (OptionMenu.lua): the resolution among the display's, full screen,
-- vertical sync, FXAA and the quality preset. A new resolution takes effect once the game starts again.
require("Data/Script/GuiLua/GuiHelpers.lua")

local PAGE = "DrawnObjRoot/OptionVideo"
local PRESET_COUNT = 5
local videoPage = nil
local shown = {}  -- the page's objects that show the working copy

function CloseOptionVideo()
    videoPage = GuiPage_Close(videoPage)
    shown = {}
end

local function QualityName(preset)
    local names = {GetTranslation("GUI.translationtable:OptionQuality0"),
        GetTranslation("GUI.translationtable:OptionQuality1"), GetTranslation("GUI.translationtable:OptionQuality2"),
        GetTranslation("GUI.translationtable:OptionQuality3"), GetTranslation("GUI.translationtable:OptionQuality4")}
    return names[preset + 1] or GetTranslation("GUI.translationtable:OptionQualityCustom")
end

-- A value between a "<" and a ">" button at height y; onStep(-1 or 1) on each press. Returns the value's text.
local function AddChooser(name, text, y, onStep)
    GuiPage_AddText(name .. "Label", PAGE, text, 0.1, y)
    local previous = GuiPage_AddButton(name .. "Previous", PAGE, "<", 0.4, y, function() onStep(-1) end)
    local next = GuiPage_AddButton(name .. "Next", PAGE, ">", 0.4, y, function() onStep(1) end, 192)
    for _, button in ipairs({previous, next}) do
        if button ~= nil then
            button:SetSize(0, 32, 0, 24)
        end
    end
    return GuiPage_AddText(name .. "Value", PAGE, "", 0.4, y, 40)
end

-- The index of the working copy's resolution in the display's list; 0 when the list lacks it.
local function ResolutionIndex(video)
    for index, resolution in ipairs(video.Resolutions or {}) do
        if resolution.Width == video.WidthScreen and resolution.Height == video.HeightScreen then
            return index
        end
    end
    return 0
end

-- The page's objects from the working copy (a preset sets the switches as well).
local function Refresh()
    local video = GetOptionVideo()
    if video == nil or videoPage == nil then
        return
    end
    shown.resolution:SetText(video.WidthScreen .. " x " .. video.HeightScreen)
    shown.quality:SetText(QualityName(video.Quality))
    shown.fullScreen:SetSelected(video.IsFullScreen)
    shown.vsync:SetSelected(video.IsVSync)
    shown.fxaa:SetSelected(video.IsFXAA)
end

-- Each switch changes the working copy only when it differs, so that showing a value changes nothing.
local function Switch(field, set)
    return function(on)
        local video = GetOptionVideo() or {}
        if video[field] ~= on then
            set(on)
        end
    end
end

function LoadOptionVideo()
    CloseOptionVideo()
    if GetOptionVideo() == nil then
        return nil
    end
    videoPage = GuiPage_Open("OptionVideo")
    shown.resolution = AddChooser("Resolution", GetTranslation("GUI.translationtable:OptionResolution"), 0.22,
        function(step)
            local video = GetOptionVideo()
            local resolutions = video.Resolutions or {}
            if #resolutions == 0 then
                return
            end
            local index = math.max(1, math.min(#resolutions, ResolutionIndex(video) + step))
            local resolution = resolutions[index]
            if resolution.Width ~= video.WidthScreen or resolution.Height ~= video.HeightScreen then
                SetOptionResolution(resolution.Width, resolution.Height)
                OptionNeedRestart = true
            end
            Refresh()
        end)
    shown.quality = AddChooser("Quality", GetTranslation("GUI.translationtable:OptionQuality"), 0.3, function(step)
        local preset = GetOptionVideo().Quality
        if preset < 0 then
            preset = step > 0 and -1 or PRESET_COUNT
        end
        SetOptionQuality(math.max(0, math.min(PRESET_COUNT - 1, preset + step)))
        Refresh()
    end)
    local video = GetOptionVideo()
    shown.fullScreen = GuiPage_AddCheckbox("FullScreen", PAGE, GetTranslation("GUI.translationtable:OptionFullScreen"),
        video.IsFullScreen, 0.1, 0.4, Switch("IsFullScreen", SetOptionFullScreen))
    shown.vsync = GuiPage_AddCheckbox("VSync", PAGE, GetTranslation("GUI.translationtable:OptionVSync"),
        video.IsVSync, 0.1, 0.46, Switch("IsVSync", SetOptionVSync))
    shown.fxaa = GuiPage_AddCheckbox("FXAA", PAGE, GetTranslation("GUI.translationtable:OptionFXAA"), video.IsFXAA,
        0.1, 0.52, Switch("IsFXAA", SetOptionFXAA))
    Refresh()
    return videoPage
end
