-- The army painter's page "DrawnObjRoot/HomePage/ArmyPainterMain": the four armies, the list of the shown army's
-- units with the shown unit's picture and name, the six colour swatches with a button each that selects the slot,
-- the colour chart, three channel boxes with Send, Random, Reset and Swap weapons, the camera's zoom, turn and reset,
-- a scheme name box with Save and Load over the list of saved schemes, and Back. The screen's state polls the request
-- flags set here and calls "RecupInfoColor", "ResetBoolArmyPainter" and "UpdateSchemeList"; the army painter's
-- game state polls "bReturnToMenu" and the camera flags and calls "ResetCameraBool".
local LOOK = "GuiEditorProject"
local HOME = "DrawnObjRoot/HomePage"
local PAGE = "DrawnObjRoot/HomePage/ArmyPainterMain"
local ARMIES = {"Veskars", "Tyrraks", "Hrolmars", "Ukras"}  -- in the order of their indices 0 to 3
local CHANNELS = {"ColorR", "ColorG", "ColorB"}

-- The main menu's home page went with the menu: the painter's page gets a home page of its own.
AddObjFromLook("HomePage", LOOK, "Group")
AddObjFromLook("ArmyPainterMain", LOOK, "Group", HOME)

apArmySelected = 0
apUnitSelected = 0
apGetColor = 0
bIsOnColorPicker = false

local function Place(object, x, xOffset, y, yOffset, width, widthOffset, height, heightOffset)
    if object == nil then
        return nil
    end
    object:SetPosition(x, xOffset, y, yOffset)
    if width ~= nil then
        object:SetSize(width, widthOffset, height, heightOffset)
    end
    return object
end

-- A button of 120 x 28 pixels at (x share [+ xOffset pixels], y share).
local function AddButton(name, text, x, y, onClick, xOffset)
    local button = Place(AddObjFromLook(name, LOOK, "Button", PAGE), x, xOffset or 0, y, 0, 0, 120, 0, 28)
    if button ~= nil then
        button:SetText(text)
        button:SetCallback("ClickedEvent", onClick)
    end
    return button
end

local function AddText(name, text, x, y)
    local label = Place(AddObjFromLook(name, LOOK, "BaseText", PAGE), x, 0, y, 0, 0, 240, 0, 28)
    if label ~= nil then
        label:SetText(text)
    end
    return label
end

AddText("Title", GetTranslation("GUI.translationtable:MenuArmyPainter"), 0.02, 0.02)

-- The armies: each shows its first unit.
for index, army in ipairs(ARMIES) do
    AddButton("Army" .. army, army, 0.02, 0.08 + (index - 1) * 0.06, function()
        apArmySelected = index - 1
        bChangeArmy = true
    end)
end

-- The shown army's units (the state fills the list).
local units = Place(AddObjFromLook("ListboxUnits", LOOK, "Listbox", PAGE), 0.02, 0, 0.34, 0, 0, 200, 0, 160)
if units ~= nil then
    units:SetCallback("SelectionChangedEvent", function()
        local selected = units:GetSelectedItemIndex()
        if selected ~= nil and selected >= 0 then
            apUnitSelected = selected
            bChangeUnits = true
        end
    end)
end
Place(AddObjFromLook("ImgIconSelect", LOOK, "BaseImage", PAGE), 0.02, 0, 0.66, 0, 0, 64, 0, 64)
AddText("LabelNameUnit", "", 0.02, 0.78)

-- The six colours: a swatch and the button that selects its slot. A base image comes without a picture, and
-- the state only tints the swatch's image: each is the kit's white, which the tint turns into its slot's colour.
local channelBoxes = {}
for slot = 0, 5 do
    local y = 0.08 + slot * 0.06
    local swatch = Place(AddObjFromLook("ImgCol" .. slot, LOOK, "BaseImage", PAGE), 0.72, 0, y, 0, 0, 28, 0, 28)
    if swatch ~= nil then
        swatch:SetImage("Components_1", "WhiteBG")
    end
    AddButton("ButtonCol" .. slot, "Colour " .. (slot + 1), 0.76, y, function()
        apGetColor = slot
        bGetInfoColor = true
    end)
end

-- The chart: pressing or dragging over it picks its colour into the selected slot.
local chart = Place(AddObjFromLook("ButtonColorPicker", LOOK, "Button", PAGE), 0.72, 0, 0.46, 0, 0, 256, 0, 128)
if chart ~= nil then
    chart:SetText("")
    for _, state in ipairs({"EnabledState", "PointedState", "PushedState"}) do
        chart:SetImage(state, "ColourPickerChart", "Chart")
    end
    chart:SetCallback("PointerEnteredEvent", function() bIsOnColorPicker = true end)
    chart:SetCallback("PointerLeftEvent", function() bIsOnColorPicker = false end)
end
local cursor = Place(AddObjFromLook("ImgCursorColorPicker", LOOK, "BaseImage", PAGE), 0, 0, 0, 0, 0, 8, 0, 8)
if cursor ~= nil then
    cursor:SetVisible(false)
end

-- The right column: the chart's left edge, and pixel steps from it, so that the column stays on a 1280 pixel wide
-- screen (Send, its widest row's end, is 312 pixels after the edge: 1234 pixels at that width).
local COLUMN = 0.72
local BOX_STEP = 64
local BUTTON_STEP = 128

-- The channels of the selected slot, 0 to 255, sent together.
for index, channel in ipairs(CHANNELS) do
    channelBoxes[index] = Place(AddObjFromLook("Edit" .. channel, LOOK, "Editbox", PAGE), COLUMN,
                                (index - 1) * BOX_STEP, 0.72, 0, 0, 56, 0, 28)
end
AddButton("ButtonSendColor", "Send", COLUMN, 0.72, function()
    local values = {}
    for index, box in ipairs(channelBoxes) do
        values[index] = tonumber(box ~= nil and box:GetText() or "") or 0
    end
    ColorRToSend, ColorGToSend, ColorBToSend = values[1], values[2], values[3]
    bColorToSend = true
end, #CHANNELS * BOX_STEP)

-- The state reports the selected slot's colour here, each channel 0 to 255.
function RecupInfoColor(red, green, blue)
    for index, value in ipairs({red, green, blue}) do
        local box = channelBoxes[index]
        if box ~= nil then
            box:SetText(tostring(value))
        end
    end
end

AddButton("ButtonRandom", "Random", COLUMN, 0.80, function() bNeedRandomAll = true end)
AddButton("ButtonReset", "Reset", COLUMN, 0.80, function() bResetColor = true end, BUTTON_STEP)
AddButton("ButtonSwapWeapon", "Swap weapons", COLUMN, 0.85, function() bSwapWeapon = true end)

-- The camera.
AddButton("ButtonZoomIn", "Zoom in", 0.30, 0.90, function()
    fZoomDirection = 1
    bZoom = true
end)
AddButton("ButtonZoomOut", "Zoom out", 0.40, 0.90, function()
    fZoomDirection = -1
    bZoom = true
end)
AddButton("ButtonTurnLeft", "Turn left", 0.50, 0.90, function()
    fRotateDirection = -1
    bRotateCamera = true
end)
AddButton("ButtonTurnRight", "Turn right", 0.60, 0.90, function()
    fRotateDirection = 1
    bRotateCamera = true
end)
AddButton("ButtonResetCamera", "Reset camera", 0.70, 0.90, function() bRebootCamera = true end)

function ResetCameraBool()
    bZoom = false
    bRotateCamera = false
    bRebootCamera = false
end

-- The schemes: a name, Save and Load, and the saved ones (a click puts the name in the box).
local schemeName = Place(AddObjFromLook("EditSchemeName", LOOK, "Editbox", PAGE), 0.30, 0, 0.08, 0, 0, 160, 0, 28)
AddButton("ButtonSave", "Save", 0.30, 0.14, function()
    szSchemeName = schemeName ~= nil and schemeName:GetText() or ""
    bSave = true
end)
AddButton("ButtonLoad", "Load", 0.40, 0.14, function()
    szSchemeName = schemeName ~= nil and schemeName:GetText() or ""
    bLoad = true
end)
local schemes = Place(AddObjFromLook("ListboxSchemes", LOOK, "Listbox", PAGE), 0.30, 0, 0.20, 0, 0, 200, 0, 120)
local schemeNames = {}

function UpdateSchemeList()
    if schemes == nil then
        return
    end
    schemes:Clear()
    schemeNames = GetSchemeList() or {}
    for _, name in ipairs(schemeNames) do
        local item = schemes:AddItem()
        local label = item ~= nil and item:GetChild("Label__auto__") or nil
        if label ~= nil then
            label:SetText(name)
        end
    end
end

if schemes ~= nil then
    schemes:SetCallback("SelectionChangedEvent", function()
        local name = schemeNames[(schemes:GetSelectedItemIndex() or -1) + 1]
        if name ~= nil and schemeName ~= nil then
            schemeName:SetText(name)
        end
    end)
end
UpdateSchemeList()

AddButton("ButtonBack", GetTranslation("GUI.translationtable:MenuBack"), 0.02, 0.90, function() bReturnToMenu = true end)

function ResetBoolArmyPainter()
    bChangeArmy = false
    bChangeUnits = false
    bGetInfoColor = false
    bColorToSend = false
    bNeedRandomAll = false
end
