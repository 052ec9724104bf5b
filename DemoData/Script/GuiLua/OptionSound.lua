-- The sound page of the options screen (OptionMenu.lua): the overall, music, effects and voice volumes. Each
-- slider changes the working copy and the running level at once; Accept keeps them, Cancel puts them back.
require("Data/Script/GuiLua/GuiHelpers.lua")

local PAGE = "DrawnObjRoot/OptionSound"
local soundPage = nil

function CloseOptionSound()
    soundPage = GuiPage_Close(soundPage)
end

local function Percent(value)
    return tostring(math.floor(value * 100 + 0.5)) .. " %"
end

function LoadOptionSound()
    CloseOptionSound()
    soundPage = GuiPage_Open("OptionSound")
    local volumes = {
        {"Volume", GetTranslation("GUI.translationtable:OptionVolume"), GetVolume, SetVolume},
        {"Music", GetTranslation("GUI.translationtable:OptionMusic"), GetVolumeMusique, SetVolumeMusique},
        {"Effects", GetTranslation("GUI.translationtable:OptionEffects"), GetVolumeFX, SetVolumeFX},
        {"Voice", GetTranslation("GUI.translationtable:OptionVoice"), GetVolumeVoice, SetVolumeVoice},
    }
    for index, volume in ipairs(volumes) do
        local name, text, get, set = volume[1], volume[2], volume[3], volume[4]
        local y = 0.24 + 0.1 * (index - 1)
        local value = math.max(0, math.min(1, get() or 0))
        local shown = GuiPage_AddText(name .. "Value", PAGE, Percent(value), 0.1, y, 216)
        GuiPage_AddSlider(name, PAGE, text, value, 0.1, y, function(level)
            set(level)
            if shown ~= nil then
                shown:SetText(Percent(level))
            end
        end)
    end
    return soundPage
end
