-- The PvP warband-selection screen that both rounds' scripts build. "WarbandSheet" is the local warband ("Units",
-- each with "Available"); picking a unit fills the next of "SendUnit1" to "SendUnit4" with its 1-based number, and
-- Ready sets "bReadyToBattle". The set-up calls OnTimeLeft with the countdown's text and, once both selections are
-- known, UpdateRandomUnitsDisplay and UpdateOppRandomUnitsDisplay with the four numbers of each side.
local LOOK = "GuiEditorProject"
local PAGE = "DrawnObjRoot/SelectionWarbandVS"

local picked = 0

local function AddLabel(name, text, x, y)
    local label = AddObjFromLook(name, LOOK, "BaseText", PAGE)
    if label ~= nil then
        label:SetText(text)
        label:SetPosition(x, -64, y, 0)
    end
    return label
end

local function AddButton(name, text, x, y, onClick)
    local button = AddObjFromLook(name, LOOK, "Button", PAGE)
    if button ~= nil then
        button:SetText(text)
        button:SetPosition(x, -64, y, 0)
        button:SetCallback("ClickedEvent", onClick)
    end
    return button
end

local timeLeft = nil

-- Builds the page under the title: one button per unit of the warband that the player's level makes available,
-- the countdown's text and the Ready button.
function BuildSelectionScreen(title)
    picked = 0
    AddObjFromLook("SelectionWarbandVS", LOOK, "Group")
    AddLabel("Title", title, 0.5, 0.1)
    timeLeft = AddLabel("TimeLeft", "60", 0.5, 0.16)
    if WarbandSheet ~= nil and WarbandSheet.Units ~= nil then
        local height = 0.24
        for index, unit in ipairs(WarbandSheet.Units) do
            if unit.Available then
                local button
                -- A unit is picked once: its button greys out.
                button = AddButton("Unit" .. index, tostring(unit.Name or index), 0.3, height, function()
                    if picked < 4 then
                        picked = picked + 1
                        _G["SendUnit" .. picked] = index
                        button:SetEnabled(false)
                    end
                end)
                height = height + 0.05
            end
        end
    end

    AddButton("Ready", GetTranslation("GUI_SelectionWarbandVS.translationtable:Ready"), 0.5, 0.85, function()
        bReadyToBattle = true
    end)
end

function OnTimeLeft(text)
    if timeLeft ~= nil then
        timeLeft:SetText(text)
    end
end

local function ShowNumbers(prefix, x, a, b, c, d)
    local numbers = {a, b, c, d}
    for slot = 1, 4 do
        AddLabel(prefix .. slot, tostring(numbers[slot]), x, 0.24 + slot * 0.05)
    end
end

function UpdateRandomUnitsDisplay(a, b, c, d)
    ShowNumbers("Mine", 0.5, a, b, c, d)
end

function UpdateOppRandomUnitsDisplay(a, b, c, d)
    AddLabel("OpponentTitle", GetTranslation("GUI_SelectionWarbandVS.translationtable:Opponent"), 0.7, 0.24)
    ShowNumbers("Theirs", 0.7, a, b, c, d)
end
