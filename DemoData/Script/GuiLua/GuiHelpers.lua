-- What every page of the menus shares (the screen scripts require it): a page of its own under the drawn root,
-- texts, buttons, check boxes and sliders cloned from the demo look, and a question with Yes and No.
-- Positions are (x share, x pixels, y share, y pixels) of the parent, as the GUI objects take them.
-- The helpers are global functions of their own, not a table of them: a saved battle keeps a table's functions by
-- their paths, and those would not be found when the save comes back before this file has run again.
GuiPage_LOOK = "GuiEditorProject"

-- The page "<parent or DrawnObjRoot>/<name>", built from the layout file when one is named, else an empty group.
-- Returns the page and its path.
function GuiPage_Open(name, layout, parent)
    local page
    if layout ~= nil then
        if parent ~= nil then
            page = AddGuiObj(name, layout, parent)
        else
            page = AddGuiObj(name, layout)
        end
    elseif parent ~= nil then
        page = AddObjFromLook(name, GuiPage_LOOK, "Group", parent)
    else
        page = AddObjFromLook(name, GuiPage_LOOK, "Group")
    end
    return page, (parent or "DrawnObjRoot") .. "/" .. name
end

-- Destroys a page made here (nil is nothing); returns nil for the caller's reference.
function GuiPage_Close(page)
    if page ~= nil then
        page:DestroyObj()
    end
    return nil
end

function GuiPage_Place(object, x, xOffset, y, yOffset)
    if object ~= nil then
        object:SetPosition(x, xOffset or 0, y, yOffset or 0)
    end
    return object
end

-- A text of the look at (x, y).
function GuiPage_AddText(name, parent, text, x, y, xOffset)
    local label = AddObjFromLook(name, GuiPage_LOOK, "BaseText", parent)
    if label ~= nil then
        label:SetText(text or "")
        GuiPage_Place(label, x, xOffset, y, 0)
    end
    return label
end

-- A button at (x, y) calling onClick when clicked; of the look's prototype [opt, "Button"].
function GuiPage_AddButton(name, parent, text, x, y, onClick, xOffset, prototype)
    local button = AddObjFromLook(name, GuiPage_LOOK, prototype or "Button", parent)
    if button ~= nil then
        button:SetText(text or "")
        GuiPage_Place(button, x, xOffset, y, 0)
        if onClick ~= nil then
            button:SetCallback("ClickedEvent", onClick)
        end
    end
    return button
end

-- A check box at (x, y) showing selected, with its label on the right; onChange(selected) on each toggle.
function GuiPage_AddCheckbox(name, parent, text, selected, x, y, onChange)
    local box = AddObjFromLook(name, GuiPage_LOOK, "Checkbox", parent)
    if box == nil then
        return nil
    end
    GuiPage_Place(box, x, 0, y, 0)
    box:SetSelected(selected and true or false)
    box:SetCallback("SelectedEvent", function() onChange(true) end)
    box:SetCallback("UnselectedEvent", function() onChange(false) end)
    GuiPage_AddText(name .. "Label", parent, text, x, y, 32)
    return box
end

-- A horizontal slider at (x, y) set to value (0..1), its label above it; onChange(value) on each move.
function GuiPage_AddSlider(name, parent, text, value, x, y, onChange)
    GuiPage_AddText(name .. "Label", parent, text, x, y - 0.04)
    local slider = AddObjFromLook(name, GuiPage_LOOK, "ScrollbarHorizontal", parent)
    if slider == nil then
        return nil
    end
    GuiPage_Place(slider, x, 0, y, 0)
    -- Set before the callback, so that showing the value changes nothing.
    slider:SetProgress(value or 0)
    slider:SetCallback("ProgressChangedEvent", function() onChange(slider:GetProgress()) end)
    return slider
end

-- A question over everything under the drawn root, "DrawnObjRoot/<name>" with Yes and No; either closes it, then
-- runs onYes or onNo [opt].
function GuiPage_Ask(name, question, onYes, onNo)
    local popup, path = GuiPage_Open(name)
    if popup == nil then
        return nil
    end
    local background = AddObjFromLook("Background", GuiPage_LOOK, "Panel", path)
    if background ~= nil then
        background:SetPosition(0.3, 0, 0.35, 0)
        background:SetSize(0.4, 0, 0.25, 0)
        -- The question is modal within its frame: a click inside it that misses the answers stops here, it does
        -- not reach the battle or the page behind.
        background:SetInteractEnable(true)
        background:SetFocusable(true)
    end
    local text = GuiPage_AddText("Question", path, question, 0.32, 0.38)
    if text ~= nil then
        text:SetSize(0.36, 0, 0.1, 0)
        text:SetWordWrap(true)
    end
    local function Answer(next)
        popup:DestroyObj()
        popup = nil
        if next ~= nil then
            next()
        end
    end
    GuiPage_AddButton("Yes", path, GetTranslation("GUI.translationtable:Yes"), 0.4, 0.52, function() Answer(onYes) end,
        -64)
    GuiPage_AddButton("No", path, GetTranslation("GUI.translationtable:No"), 0.6, 0.52, function() Answer(onNo) end,
        -64)
    popup:MoveFront()
    return popup
end

-- A unit's portrait is its record's avatar image in its faction's picture imageset; a faction is the records'
-- "Race" number or the warband tables' name of it.
GuiPage_PORTRAIT_SETS = {"VeskarPicture", "TyrrakPicture", "UkraPicture", "HrolmarPicture",
    Veskar = "VeskarPicture", Tyrrak = "TyrrakPicture", Ukra = "UkraPicture", Hrolmar = "HrolmarPicture"}

-- Shows the avatar of the faction on the image, or hides the image when there is none to show.
function GuiPage_SetPortrait(image, faction, avatar)
    if image == nil then
        return
    end
    local set = faction ~= nil and GuiPage_PORTRAIT_SETS[faction] or nil
    local shown = set ~= nil and avatar ~= nil and avatar ~= ""
    if shown then
        image:SetImage(set, avatar)
    end
    image:SetVisible(shown)
end

-- A square portrait of size pixels at (x, y) [xOffset pixels]; it lets the pointer through to what lies under it.
function GuiPage_AddPortrait(name, parent, faction, avatar, x, y, size, xOffset)
    local image = AddObjFromLook(name, GuiPage_LOOK, "BaseImage", parent)
    if image == nil then
        return nil
    end
    GuiPage_Place(image, x, xOffset, y, 0)
    image:SetSize(0, size, 0, size)
    image:SetInteractEnable(false)
    GuiPage_SetPortrait(image, faction, avatar)
    return image
end
