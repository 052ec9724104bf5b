-- The briefing page before a campaign map: the chapter, title, description and objective of the current mission,
-- the map picture the briefing screen fills ("Scenario/ImgMap") and Start, which sets "bGoToLoading" for the
-- campaign scenario state.
local LOOK = "GuiEditorProject"
local PAGE = "DrawnObjRoot/HomePage"
local SCENARIO = PAGE .. "/Scenario"

local function AddText(name, parent, text, x, y)
    local label = AddObjFromLook(name, LOOK, "BaseText", parent)
    if label ~= nil then
        label:SetText(text or "")
        label:SetPosition(x, 0, y, 0)
    end
    return label
end

local function LoadScenarioPage()
    AddObjFromLook("HomePage", LOOK, "Group")
    AddObjFromLook("Scenario", LOOK, "Group", PAGE)
    AddObjFromLook("ImgMap", LOOK, "BaseImage", SCENARIO)
    local mission = GetInfoCurrentMission() or {}
    AddText("Chapter", SCENARIO, mission.Chapter, 0.5, 0.1)
    AddText("Title", SCENARIO, mission.Title, 0.5, 0.16)
    AddText("Desc", SCENARIO, mission.Desc, 0.5, 0.3)
    AddText("Objs", SCENARIO, GetTranslation("GUI_Scenario.translationtable:scObjectif") .. (mission.Objs or ""), 0.5, 0.5)
    local start = AddObjFromLook("Start", LOOK, "Button", SCENARIO)
    if start ~= nil then
        start:SetText(GetTranslation("GUI_Scenario.translationtable:Start"))
        start:SetPosition(0.8, 0, 0.85, 0)
        start:SetCallback("ClickedEvent", function()
            bGoToLoading = true
        end)
    end
end

LoadScenarioPage()
