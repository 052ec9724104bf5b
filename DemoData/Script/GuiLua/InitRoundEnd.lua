-- The PvP warband-selection screen after a finished round, under the next round's title (see
-- SelectionWarbandVS.lua).
require("Data/Script/GuiLua/SelectionWarbandVS.lua", true)
BuildSelectionScreen(GetTranslation("GUI_SelectionWarbandVS.translationtable:NextRound"))
