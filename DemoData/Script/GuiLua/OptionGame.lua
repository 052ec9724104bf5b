-- The game page of the options screen (OptionMenu.lua): the camera's rotation, keyboard and mouse speeds, expert
-- mode and the language, which takes effect once the game starts again.
require("Data/Script/GuiLua/GuiHelpers.lua")

local PAGE = "DrawnObjRoot/OptionGame"
local gamePage = nil

function CloseOptionGame()
    gamePage = GuiPage_Close(gamePage)
end

function LoadOptionGame()
    CloseOptionGame()
    local options = GetOptionGame()
    if options == nil then
        return nil
    end
    gamePage = GuiPage_Open("OptionGame")
    local speeds = {
        {"CamOrientation", GetTranslation("GUI.translationtable:OptionCamRotation"), SetCameraOrientationSpeed},
        {"CamKeyboardSpeed", GetTranslation("GUI.translationtable:OptionCamKeyboard"), SetCameraKeyboardSpeed},
        {"CamMouseSpeed", GetTranslation("GUI.translationtable:OptionCamMouse"), SetCameraMouseSpeed},
    }
    for index, speed in ipairs(speeds) do
        local name, text, set = speed[1], speed[2], speed[3]
        GuiPage_AddSlider(name, PAGE, text, options[name], 0.1, 0.24 + 0.1 * (index - 1), set)
    end
    GuiPage_AddCheckbox("ExpertMode", PAGE, GetTranslation("GUI.translationtable:OptionExpert"), options.ExpertMode,
        0.1, 0.54, function(on) SetExpertMode(on) end)
    GuiPage_AddText("LanguageLabel", PAGE, GetTranslation("GUI.translationtable:OptionLanguage"), 0.1, 0.62)
    local languages = {{"LangEn", "en", GetTranslation("GUI.translationtable:OptionEnglish")},
        {"LangFr", "fr", GetTranslation("GUI.translationtable:OptionFrench")}}
    local buttons = {}
    -- The language in use has its button greyed.
    local function ShowLanguage(code)
        for index, language in ipairs(languages) do
            if buttons[index] ~= nil then
                buttons[index]:SetEnabled(language[2] ~= code)
            end
        end
    end
    for index, language in ipairs(languages) do
        buttons[index] = GuiPage_AddButton(language[1], PAGE, language[3], 0.1 + 0.15 * (index - 1), 0.66, function()
            SetLang(language[2])
            OptionNeedRestart = true
            ShowLanguage(language[2])
        end)
    end
    ShowLanguage(options.Lang)
    return gamePage
end
