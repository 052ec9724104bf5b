-- The credits: lines that scroll up the screen under "DrawnObjRoot/Credits"; once the last one has left the top the
-- screen ends by setting "bLeave". "bEnding" tells whether the credits close the campaign.
local LOOK = "GuiEditorProject"
local PARENT = "DrawnObjRoot/Credits"
local SPEED = 0.00008  -- share of the screen's height per millisecond
local GAP = 0.08

local lines = {
    GetTranslation("GUI.translationtable:CreditsTitle"),
    GetTranslation("GUI.translationtable:CreditsMade"),
    GetTranslation("GUI.translationtable:CreditsData"),
    GetTranslation("GUI.translationtable:CreditsThanks"),
}
if bEnding then
    table.insert(lines, 1, GetTranslation("GUI.translationtable:CreditsEnding"))
end

local shown = {}
local offset = 1.0
for index, text in ipairs(lines) do
    local label = AddObjFromLook("CreditsLine" .. index, LOOK, "BaseText", PARENT)
    if label ~= nil then
        label:SetText(text)
        label:SetPosition(0.5, -96, offset + (index - 1) * GAP, 0)
        shown[index] = label
    end
end

function Update(ms)
    offset = offset - ms * SPEED
    for index, label in pairs(shown) do
        label:SetPosition(0.5, -96, offset + (index - 1) * GAP, 0)
    end
    if offset + #lines * GAP < 0 then
        bLeave = true
    end
end
