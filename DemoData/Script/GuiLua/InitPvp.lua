-- The PvP warband-selection screen of a match's first round (see SelectionWarbandVS.lua).
require("Data/Script/GuiLua/SelectionWarbandVS.lua", true)
BuildSelectionScreen(GetTranslation("GUI_SelectionWarbandVS.translationtable:Title"))
