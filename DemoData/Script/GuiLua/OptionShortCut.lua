-- The shortcuts page of the options screen (OptionMenu.lua): every action with the key bound to it in the working
-- copy. Pressing an action's button takes the next key released for it ("InitGrabKeyForShortcut", then the GUI
-- actor calls "GrabKey"); Reset takes back the live bindings.
require("Data/Script/GuiLua/GuiHelpers.lua")

local PAGE = "DrawnObjRoot/OptionShortCut"
-- The actions in their order, with their names on the page.
local ACTIONS = {
    {"Attack", GetTranslation("GUI.translationtable:ActionAttack")},
    {"PickUp", GetTranslation("GUI.translationtable:ActionPickUp")},
    {"Skill1", GetTranslation("GUI.translationtable:ActionSkill1")},
    {"Skill2", GetTranslation("GUI.translationtable:ActionSkill2")},
    {"Skill3", GetTranslation("GUI.translationtable:ActionSkill3")},
    {"Skill4", GetTranslation("GUI.translationtable:ActionSkill4")},
    {"Skill5", GetTranslation("GUI.translationtable:ActionSkill5")},
    {"Skill6", GetTranslation("GUI.translationtable:ActionSkill6")},
    {"Pause", GetTranslation("GUI.translationtable:ActionPause")},
    {"StopAction", GetTranslation("GUI.translationtable:ActionStopAction")},
    {"Move", GetTranslation("GUI.translationtable:ActionMove")},
    {"SwapWeaponSlot", GetTranslation("GUI.translationtable:ActionSwapWeaponSlot")},
    {"SelectAllUnits", GetTranslation("GUI.translationtable:ActionSelectAllUnits")},
    {"MiniMap", GetTranslation("GUI.translationtable:ActionMiniMap")},
    {"UnitSheet", GetTranslation("GUI.translationtable:ActionUnitSheet")},
    {"PosMode", GetTranslation("GUI.translationtable:ActionPosMode")},
    {"CharacWindow", GetTranslation("GUI.translationtable:ActionCharacWindow")},
    {"CameraUp", GetTranslation("GUI.translationtable:ActionCameraUp")},
    {"CameraDown", GetTranslation("GUI.translationtable:ActionCameraDown")},
    {"CameraLeft", GetTranslation("GUI.translationtable:ActionCameraLeft")},
    {"CameraRight", GetTranslation("GUI.translationtable:ActionCameraRight")},
    {"SelectUnit1", GetTranslation("GUI.translationtable:ActionSelectUnit1")},
    {"SelectUnit2", GetTranslation("GUI.translationtable:ActionSelectUnit2")},
    {"SelectUnit3", GetTranslation("GUI.translationtable:ActionSelectUnit3")},
    {"SelectUnit4", GetTranslation("GUI.translationtable:ActionSelectUnit4")},
    {"SuppActionList", GetTranslation("GUI.translationtable:ActionSuppActionList")},
    {"ChangeActionListMode", GetTranslation("GUI.translationtable:ActionChangeActionListMode")},
}
-- The keys no binding moves, shown beside the others: the battle's quick save and quick load.
local FIXED_KEYS = {
    {"QuickSave", GetTranslation("GUI.translationtable:ActionQuickSave"), "F5"},
    {"QuickLoad", GetTranslation("GUI.translationtable:ActionQuickLoad"), "F9"},
}
local ROWS_PER_COLUMN = 14
local shortcutPage = nil
local keyButtons = {}  -- each action's key button, by action name
local grabbing = nil  -- the action index whose key is being grabbed

function CloseOptionShortCut()
    if grabbing ~= nil then
        InitGrabKeyForShortcut(false)
        grabbing = nil
    end
    shortcutPage = GuiPage_Close(shortcutPage)
    keyButtons = {}
end

-- Each key button shows the working copy's key of its action.
local function ShowKeys()
    local shortcuts = ActionsShortcuts(true) or {}
    for name, button in pairs(keyButtons) do
        local key = shortcuts[name]
        button:SetText(key ~= nil and key.name or "")
    end
end

function LoadOptionShortCut()
    CloseOptionShortCut()
    shortcutPage = GuiPage_Open("OptionShortCut")
    for index, action in ipairs(ACTIONS) do
        local name, text = action[1], action[2]
        local column = math.floor((index - 1) / ROWS_PER_COLUMN)
        local x = 0.05 + 0.47 * column
        local y = 0.2 + 0.048 * ((index - 1) % ROWS_PER_COLUMN)
        GuiPage_AddText("Name" .. name, PAGE, text, x, y)
        local button = nil
        button = GuiPage_AddButton("Key" .. name, PAGE, "", x + 0.22, y, function()
            if grabbing ~= nil then
                return
            end
            grabbing = index - 1
            button:SetText(GetTranslation("GUI.translationtable:OptionPressKey"))
            InitGrabKeyForShortcut(true)
        end)
        keyButtons[name] = button
    end
    -- The fixed keys follow on under the right column's last action, clear of the menu's Accept and Cancel below.
    for index, fixed in ipairs(FIXED_KEYS) do
        local y = 0.2 + 0.048 * (#ACTIONS - ROWS_PER_COLUMN + index - 1)
        GuiPage_AddText("Name" .. fixed[1], PAGE, fixed[2], 0.52, y)
        GuiPage_AddText("Key" .. fixed[1], PAGE, fixed[3], 0.74, y)
    end
    GuiPage_AddButton("Reset", PAGE, GetTranslation("GUI.translationtable:OptionResetKeys"), 0.05, 0.88, function()
        OptionReInitShortcut()
        ShowKeys()
    end)
    ShowKeys()
    return shortcutPage
end

-- The GUI actor hands the key released while grabbing: it becomes the action's key in the working copy.
function GrabKey(keyCode, keyName)
    InitGrabKeyForShortcut(false)
    if grabbing == nil then
        return
    end
    SetKeyBinding(grabbing, keyCode)
    grabbing = nil
    ShowKeys()
end
