/*
 * Gives menu and game-interface scripts a set of global C functions, and publishes a war band as a
 * script table. A call reads its arguments from the Lua stack, reaches the game through the
 * services of the current CLuaManager or the current GuiSystem, and returns the number of results
 * it pushed. Nothing is cached between calls, so a missing manager, service or screen shows up as
 * a null pointer that is tested on the spot. Bad arguments mostly end in a log line, nil or no
 * result, not a script error. Register has to run on a state before its scripts use these names.
 */
#include "Script/MenuGlobals.h"

#include "Script/CLuaBaseObj.h"
#include "Script/CLuaEventCallback.h"
#include "Script/CLuaManager.h"
#include "Script/ScriptArguments.h"
#include "Script/ScriptDumpFields.h"
#include "Script/CLuaUnit.h"
#include "Script/OptionGlobals.h"
#include "Script/ScriptGuiSeams.h"
#include "Script/ScriptNumbers.h"

#include "Database/CDataSheetManager.h"
#include "Database/CSaveGame.h"
#include "Database/CSaveManager.h"
#include "Database/DataSheet_Map.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/LocalizedStringManager.h"
#include "Events/BattleFlowEvents.h"
#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Draw/Imageset.h"
#include "Common/PathName.h"

#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
using namespace ScriptArguments;



// Null while no script manager exists. The address points into the manager, so it is fetched anew
// in each call and must not be kept beyond the manager's life.
const ScriptServices* Services()
{
    CLuaManager* manager = GetLuaManager();
    return manager != nullptr ? &manager->GetServices() : nullptr;
}

// Null in two cases, no manager or a manager without a screens service, so callers need only one
// test.
IScriptScreens* Screens()
{
    const ScriptServices* services = Services();
    return services != nullptr ? services->screens : nullptr;
}

IScriptNetwork* Network()
{
    const ScriptServices* services = Services();
    return services != nullptr ? services->network : nullptr;
}

// With no manager or no network service the answer is false, so the screen changes that are barred
// in a network game stay allowed in that case.
bool IsNetworkGame()
{
    IScriptNetwork* network = Network();
    return network != nullptr && network->IsNetworkGame();
}

// The object under which script paths are looked up and new objects are placed by default. It is
// null when there is no current GUI system, and callers can also meet a registry without such a
// root.
QelGui::BaseObj* DrawnRoot()
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    return gui != nullptr ? gui->GetRegistry()->GetRoot(QelGui::ObjectRegistry::DRAWN_ROOT) : nullptr;
}

// Expects the target table on top of the stack and leaves it there: the pushed value moves the
// table to -2, and lua_setfield pops the value again. Calls can therefore be chained while one
// table is being filled.
void SetField(lua_State* state, const char* key, const char* value)
{
    lua_pushstring(state, value);
    lua_setfield(state, -2, key);
}

// Integer values such as a port or a server id reach this overload by conversion to double, the
// type in which the number is handed on.
void SetField(lua_State* state, const char* key, double value)
{
    ScriptDumpFields::SetNumber(state, key, value);
}

// GUI objects, texts and images.

int GetObj(lua_State* state)
{
    // The root is fetched before the arguments are tested so that one condition covers both. A
    // wrong call gives nil silently, while a path that finds nothing gives nil and a log line.
    QelGui::BaseObj* root = DrawnRoot();
    if (lua_gettop(state) != 1 || !IsText(state, 1) || root == nullptr)
    {
        lua_pushnil(state);
        return 1;
    }
    const char* path = lua_tostring(state, 1);
    QelGui::BaseObj* object = root->FindByPath(path);
    if (object == nullptr)
    {
        LuaLog("Error retrieving object (path '%s') from root obj.", path);
        lua_pushnil(state);
        return 1;
    }
    return PushGuiObject(state, object);
}

// Takes (name, look, prototype) or (name, look, prototype, path), all texts. Without a path the
// new object goes under the drawn root. The script gets the new object, or nil when the arguments
// are wrong or nothing could be made.
int AddObjFromLook(lua_State* state)
{
    const int arguments = lua_gettop(state);
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    if ((arguments != 3 && arguments != 4) || !AreTexts(state, 1, arguments) || gui == nullptr)
    {
        LuaLog("bad arguments for AddObjectFromLook, 3 or 4 strings needed\n");
        lua_pushnil(state);
        return 1;
    }
    // These pointers belong to Lua's strings and stay valid because the arguments remain on the
    // stack until the function returns.
    const char* name = lua_tostring(state, 1);
    const char* look = lua_tostring(state, 2);
    const char* prototype = lua_tostring(state, 3);
    QelGui::BaseObj* parent = DrawnRoot();
    const char* path = arguments == 4 ? lua_tostring(state, 4) : nullptr;
    if (path != nullptr)
    {
        QelGui::BaseObj* found = gui->FindObject(path);
        parent = found != nullptr ? found : parent->FindByPath(path);
    }
    // A null parent skips the creation and joins a failed creation in the branch below, so both
    // give the same log line and nil.
    QelGui::BaseObj* object =
        parent != nullptr ? gui->CreateFromLook(look, gui->GetRegistry(), name, parent, prototype) : nullptr;
    if (object == nullptr)
    {
        // Two formats are needed because path is null in the three-argument form and must not be
        // given to %s.
        if (path != nullptr)
            LuaLog("Error loading obj %s at path %s with prototype %s from look %s\n", name, path, prototype, look);
        else
            LuaLog("Error loading obj %s with prototype %s from look %s\n", name, prototype, look);
        lua_pushnil(state);
        return 1;
    }
    return PushGuiObject(state, object);
}

// Each part of the path is a direct child of the last object found; a missing part ends the walk there.
QelGui::BaseObj* WalkChildren(QelGui::BaseObj* root, const char* path)
{
    // Starts at the root, so an empty path, or one made only of slashes, gives back the root
    // itself.
    QelGui::BaseObj* current = root;
    const std::string whole = path;
    std::size_t start = 0;
    // The bound includes start == size, which happens after a trailing slash. There substr yields
    // an empty part and find yields npos, so the loop ends cleanly. For "a//b/" the parts are "a",
    // "", "b" and "", and only "a" and "b" are looked up.
    while (start <= whole.size())
    {
        const std::size_t end = whole.find('/', start);
        const std::string part = whole.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty())
        {
            QelGui::BaseObj* child = current->FindChild(part.c_str());
            if (child == nullptr)
            {
                LuaLog("Error retrieving child %s for parent %s (full path is %s) (rest of path ignored)\n",
                       part.c_str(), current->GetName(), path);
                // The last object found is returned, not null, so AddGuiObj still loads its
                // layout, only higher in the tree than the path asked. With "a/b/c" and no "b"
                // under "a", the parent becomes "a".
                return current;
            }
            current = child;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return current;
}

// Takes (name, layout) or (name, layout, parent path). The script gives the name first, but
// LoadLayout takes the layout first and the name third, so the two must not be swapped when
// editing the call.
int AddGuiObj(lua_State* state)
{
    const int arguments = lua_gettop(state);
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    QelGui::BaseObj* root = DrawnRoot();
    if ((arguments != 2 && arguments != 3) || !AreTexts(state, 1, arguments) || gui == nullptr)
    {
        lua_pushnil(state);
        return 1;
    }
    const char* name = lua_tostring(state, 1);
    QelGui::BaseObj* parent = arguments == 3 ? WalkChildren(root, lua_tostring(state, 3)) : root;
    QelGui::Node* node = gui->LoadLayout(lua_tostring(state, 2), gui->GetRegistry(), name, parent);
    if (node == nullptr)
    {
        if (arguments == 3)
            LuaLog("No existing layout with this name %s \n", name);
        lua_pushnil(state);
        return 1;
    }
    return PushGuiObject(state, node);
}

// Always returns one string, so a script can show the result without a nil test. Three different
// fallback texts separate a wrong call, an unknown key and a known key without text.
int GetTranslation(lua_State* state)
{
    if (lua_gettop(state) != 1 || !IsText(state, 1))
    {
        lua_pushstring(state, "Unknown Translation");
        return 1;
    }
    const ScriptServices* services = Services();
    LocalizedStringManager* texts = services != nullptr ? services->texts : nullptr;
    // A missing text service is turned into -1, the same as a key that was not found, so texts is
    // known to be non-null once the test below has passed.
    const std::int32_t id = texts != nullptr ? texts->FindKey(lua_tostring(state, 1)) : -1;
    if (id < 0)
    {
        lua_pushstring(state, LocalizedStringManager::UNKNOWN_TRANSLATION);
        return 1;
    }
    const char* text = texts->GetTextById(id);
    lua_pushstring(state, text != nullptr ? text : LocalizedStringManager::MISSING_TRANSLATION);
    return 1;
}

// Always returns two numbers, width then height. Wrong arguments, no GUI system, an unknown
// imageset or an unknown image all leave 0 and 0; only the last two are logged.
int GetImageSize(lua_State* state)
{
    float width = 0.0f;
    float height = 0.0f;
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    if (lua_gettop(state) == 2 && AreTexts(state, 1, 2) && gui != nullptr)
    {
        const char* imagesetName = lua_tostring(state, 1);
        const char* imageName = lua_tostring(state, 2);
        QelGui::Imageset* imageset = gui->FindImageset(imagesetName);
        // AcquireImage adds a user to the image, so each path that gets a non-null image has to
        // release it.
        QelGui::Image* image = imageset != nullptr ? imageset->AcquireImage(imageName) : nullptr;
        if (imageset == nullptr)
            LuaLog("No imageset with name %s", imagesetName);
        else if (image == nullptr)
            LuaLog("No image with name %s in imageset %s", imageName, imagesetName);
        else
        {
            // The size is the difference of the edges: left 10 and right 74 give a width of 64.
            // The rectangle is read before Release, while this function still holds its use of the
            // image.
            width = image->GetRect().right - image->GetRect().left;
            height = image->GetRect().bottom - image->GetRect().top;
            image->Release();  // the user count AcquireImage added
        }
    }
    lua_pushnumber(state, width);
    lua_pushnumber(state, height);
    return 2;
}

// Maps and missions.

const char* TextOr(const TextKeyValue& value, const char* fallback)
{
    // The returned pointer is the value's own text or the fallback, never a copy, so it is good
    // only as long as the sheet that holds the value.
    return value.text != nullptr ? value.text : fallback;
}

const char* TextOr(const HeapText& value, const char* fallback)
{
    return value != nullptr ? value.get() : fallback;
}

// "Title", "Desc", "ImgLoading" (when named) and "Map" of a map table on top of the stack.
void SetMapFields(lua_State* state, const DataSheet_Map& map)
{
    SetField(state, "Title", TextOr(map.m_title, MenuGlobals::MISSING_TEXT));
    SetField(state, "Desc", TextOr(map.m_desc, MenuGlobals::MISSING_TEXT));
    // Without a loading image the key is left out, so the script reads nil there, whereas a
    // missing title or description gets a replacement text.
    if (map.m_imgLoading != nullptr)
        SetField(state, "ImgLoading", map.m_imgLoading.get());
    SetField(state, "Map", map.GetName());
}

// Returns one table, or no result at all when the argument is wrong, the sheets are not there or
// the map cannot be found.
int GetMapInfo(lua_State* state)
{
    const ScriptServices* services = Services();
    if (lua_gettop(state) != 1 || !IsText(state, 1) || services == nullptr || services->sheets == nullptr)
        return 0;
    const DataSheet_Map* map = services->sheets->GetOrLoadMap(lua_tostring(state, 1));
    if (map == nullptr)
        return 0;
    lua_newtable(state);
    // "Name" is the script's own argument, copied from stack slot 1, and not a name taken from the
    // sheet. The sheet's name goes into "Map".
    lua_pushvalue(state, 1);
    lua_setfield(state, -2, "Name");
    SetMapFields(state, *map);
    return 1;
}

// The records hold an unlocked flag: a locked map is left out, an unlocked one listed with IsUnlock 1.
int FillMapList(lua_State* state)
{
    // The first argument is checked before the count is looked at, and its result is not used:
    // this function hands the list back and does not itself put rows into the listbox.
    CheckListboxObj(state, 1);
    const ScriptServices* services = Services();
    if (lua_gettop(state) != 2 || !IsText(state, 2) || services == nullptr || services->sheets == nullptr)
        return 0;
    // The script gives the bare sheet name and the extension is added here, so "solo" looks up
    // "solo.maplist".
    const std::string sheetName = std::string(lua_tostring(state, 2)) + ".maplist";
    const MapList* list = services->sheets->GetDataSheet<MapList>(sheetName.c_str());
    if (list == nullptr)
        return 0;
    lua_newtable(state);
    // Counted apart from i so that skipped maps leave no holes, which would make the length of the
    // Lua table unreliable. With maps 0 and 2 unlocked and map 1 locked, the script sees entries 1
    // and 2.
    int index = 1;
    for (std::uint32_t i = 0; i < list->m_maps.Count(); ++i)
    {
        const DataSheet_Map* map = list->m_maps.At(i);
        if (map == nullptr || !map->m_unlocked)
            continue;
        lua_newtable(state);
        SetField(state, "Name", TextOr(map->m_mapName, MenuGlobals::MISSING_TEXT));
        SetMapFields(state, *map);
        SetField(state, "IsUnlock", 1.0);
        lua_rawseti(state, -2, index++);
    }
    return 1;
}

// Returns no result when there is no screens service or no current mission. Otherwise each key is
// set, since a missing text is replaced by a fallback.
int GetInfoCurrentMission(lua_State* state)
{
    IScriptScreens* screens = Screens();
    const DataSheet_Map* map = screens != nullptr ? screens->GetCurrentMissionMap() : nullptr;
    if (map == nullptr)
        return 0;
    lua_newtable(state);
    SetField(state, "MapName", TextOr(map->m_mapName, MenuGlobals::MISSING_TEXT));
    SetField(state, "Chapter", TextOr(map->m_chapter, MenuGlobals::MISSING_TEXT));
    SetField(state, "Title", TextOr(map->m_title, MenuGlobals::MISSING_TEXT));
    SetField(state, "Desc", TextOr(map->m_desc, MenuGlobals::MISSING_TEXT));
    SetField(state, "Objs", TextOr(map->m_objs, MenuGlobals::MISSING_TEXT));
    SetField(state, "Img1", TextOr(map->m_img1, " Acompleter"));
    SetField(state, "Img2", TextOr(map->m_img2, " Acompleter"));
    return 1;
}

// LAN play.

int GetServerList(lua_State* state)
{
    IScriptNetwork* network = Network();
    // Sized to full capacity up front because CopyServerList writes straight into the buffer and
    // is told that same capacity as its limit.
    std::vector<IScriptNetwork::ServerEntry> entries(IScriptNetwork::SERVER_LIST_CAPACITY);
    const std::uint32_t count =
        network != nullptr ? network->CopyServerList(entries.data(), IScriptNetwork::SERVER_LIST_CAPACITY) : 0;
    if (count == 0)
    {
        LuaLog("No server \n");
        lua_pushnil(state);
        return 1;
    }
    lua_newtable(state);
    // The second bound keeps the reads inside the buffer even if the reported count were larger
    // than the capacity.
    for (std::uint32_t i = 0; i < count && i < IScriptNetwork::SERVER_LIST_CAPACITY; ++i)
    {
        const IScriptNetwork::ServerEntry& entry = entries[i];
        lua_newtable(state);
        // strnlen stops at the terminator or at the end of the array, so an address that fills its
        // whole field without a terminator is still read within bounds. The map name below is
        // handled the same way.
        lua_pushlstring(state, entry.address, strnlen(entry.address, sizeof(entry.address)));
        lua_setfield(state, -2, "Ip");
        SetField(state, "Port", entry.port);
        lua_pushlstring(state, entry.mapName, strnlen(entry.mapName, sizeof(entry.mapName)));
        lua_setfield(state, -2, "MapName");
        SetField(state, "IdServer", entry.id);
        // Lua lists start at 1, so entry 0 is stored at index 1. lua_rawseti also pops the entry,
        // leaving the list on top for the next round.
        lua_rawseti(state, -2, static_cast<int>(i) + 1);
    }
    return 1;
}

int RequireServerList(lua_State*)
{
    if (IScriptNetwork* network = Network())
        network->RequireServerList();
    return 0;
}

// The number of arguments picks the form: one number joins by server id, a text followed by a
// number joins by address. lua_isnumber also accepts a numeric string, so a single "12" joins id
// 12.
int JoinServer(lua_State* state)
{
    IScriptNetwork* network = Network();
    const int arguments = lua_gettop(state);
    if (arguments == 1 && lua_isnumber(state, 1))
    {
        if (network != nullptr)
        {
            // The war band file is set before the join starts, and the same order is kept in the
            // address form and in LaunchServer.
            network->SetWarbandFile(MenuGlobals::PVP_WARBAND_FILE);
            network->JoinServerById(ScriptNumbers::ToTruncatedInteger(state, 1));
        }
        return 0;
    }
    if (arguments == 2 && IsText(state, 1) && lua_isnumber(state, 2))
    {
        if (network != nullptr)
        {
            network->SetWarbandFile(MenuGlobals::PVP_WARBAND_FILE);
            network->JoinServerAt(lua_tostring(state, 1));
        }
        return 0;
    }
    LuaLog("bad argument for JoinServer (need a IdServer) ");
    return 0;
}

// The map name is optional: no argument hosts the default server map. More than one argument, or
// one that is not a text, is refused before a running server is touched.
int LaunchServer(lua_State* state)
{
    const int arguments = lua_gettop(state);
    if (arguments > 1 || (arguments == 1 && !IsText(state, 1)))
    {
        LuaLog("bad argument for LaunchServer (need a MapNameSheet) ");
        return 0;
    }
    IScriptNetwork* network = Network();
    if (network == nullptr)
        return 0;
    // A server that is still listening is stopped first, so launching again replaces the waiting
    // game with a new one.
    if (network->IsListening())
        network->StopServer();
    network->SetWarbandFile(MenuGlobals::PVP_WARBAND_FILE);
    network->InitServer(arguments == 1 ? lua_tostring(state, 1) : MenuGlobals::DEFAULT_SERVER_MAP);
    return 0;
}

int SetWarbandPvp(lua_State* state)
{
    if (lua_gettop(state) != 1 || !IsText(state, 1))
    {
        LuaLog("bad argument for LaunchServer (need a MapNameSheet) ");
        return 0;
    }
    if (IScriptNetwork* network = Network())
        network->SetWarbandFile(lua_tostring(state, 1));
    return 0;
}

// What the home page says of the LAN game: "waiting" while this game hosts and waits for its opponent,
// "opponentLeft" once after a PvP game ended because the opponent's link was lost, else nothing.
int GetLanStatus(lua_State* state)
{
    IScriptNetwork* network = Network();
    if (network == nullptr)
        return 0;
    // Listening is tested first, so the one-time notice is not taken while this game hosts; it
    // stays for a later call.
    if (network->IsListening())
        lua_pushstring(state, "waiting");
    else if (network->TakeOpponentLeftNotice())
        lua_pushstring(state, "opponentLeft");
    else
        return 0;
    return 1;
}

int IsMulti(lua_State* state)
{
    lua_pushboolean(state, IsNetworkGame());
    return 1;
}

// Saved games and profiles.

CSaveManager* Saves()
{
    // Logs when there is no save manager, so callers add no message of their own. They choose the
    // answer for that case themselves: nil for lists, true for ProfileExist, nothing for the
    // others.
    const ScriptServices* services = Services();
    CSaveManager* saves = services != nullptr ? services->saves : nullptr;
    if (saves == nullptr)
        LuaLog("Save manager not found");
    return saves;
}

int PushNameList(lua_State* state, const std::vector<std::string>& names)
{
    // An empty list becomes nil and not an empty table, so a script sees "no names" and "no save
    // manager" in the same way.
    if (names.empty())
    {
        lua_pushnil(state);
        return 1;
    }
    lua_newtable(state);
    for (std::size_t i = 0; i < names.size() && i < CSaveManager::LIST_CAPACITY; ++i)
    {
        lua_pushstring(state, names[i].c_str());
        lua_rawseti(state, -2, static_cast<int>(i) + 1);
    }
    return 1;
}

// Each save is opened to read its map name, so the cost grows with the number of saves. A save
// that cannot be opened is left out of the list without a message.
int GetSaveList(lua_State* state)
{
    CSaveManager* saves = Saves();
    if (saves == nullptr)
    {
        lua_pushnil(state);
        return 1;
    }
    // A copy: opening a save does not change the list, but the walk must not depend on it.
    const std::vector<std::string> names = saves->GetSaveList();
    lua_newtable(state);
    int index = 1;
    // The capacity limits the names tried, not the entries produced: names that fail to open use
    // up part of it too.
    for (std::size_t i = 0; i < names.size() && i < CSaveManager::LIST_CAPACITY; ++i)
    {
        const std::unique_ptr<CSaveGame> save = saves->OpenSave(names[i]);
        if (save == nullptr)
            continue;
        lua_newtable(state);
        SetField(state, "SaveName", names[i].c_str());
        SetField(state, "MapName", save->GetMapName().c_str());
        lua_rawseti(state, -2, index++);
    }
    // index still at 1 means that nothing was stored. The empty table is then swapped for nil, the
    // answer also given without a save manager.
    if (index == 1)
    {
        lua_pop(state, 1);
        lua_pushnil(state);
    }
    return 1;
}

int GetProfileList(lua_State* state)
{
    CSaveManager* saves = Saves();
    if (saves == nullptr)
    {
        lua_pushnil(state);
        return 1;
    }
    return PushNameList(state, saves->GetProfileList());
}

// Every failure answers true. A script that asks before creating a profile is thus told that the
// name is taken, not that it is free.
int ProfileExist(lua_State* state)
{
    CSaveManager* saves = Saves();
    if (saves == nullptr)
    {
        lua_pushboolean(state, 1);
        return 1;
    }
    if (lua_gettop(state) != 1 || !IsText(state, 1))
    {
        LuaLog("Profile exist wrong argument");
        lua_pushboolean(state, 1);
        return 1;
    }
    lua_pushboolean(state, saves->ProfileExists(lua_tostring(state, 1)));
    return 1;
}

// A save-manager operation on one text argument; the line for bad arguments.
template <bool (CSaveManager::*Operation)(std::string_view)>
int OnOneName(lua_State* state, const char* line)
{
    // The operation is a template argument, so one body serves selecting and deleting profiles and
    // loading saves. Its bool result is dropped: the script receives nothing in any case and
    // cannot tell success from failure here.
    CSaveManager* saves = Saves();
    if (saves == nullptr)
        return 0;
    if (lua_gettop(state) != 1 || !IsText(state, 1))
    {
        LuaLog("%s", line);
        return 0;
    }
    (saves->*Operation)(lua_tostring(state, 1));
    return 0;
}

// Answers a refused name with the key of the text that tells why, and for a forbidden character that
// character ("/" or "\\") or its byte ("0x09"), so the profile page can say what the log says.
int CreateNewProfile(lua_State* state)
{
    // Results: none after success, one text key for a refusal, or a key and the offending
    // character. A missing save manager or a wrong argument also gives no result, and is only
    // logged.
    CSaveManager* saves = Saves();
    if (saves == nullptr)
        return 0;
    if (lua_gettop(state) != 1 || !IsText(state, 1))
    {
        LuaLog("Create new profile wrong argument");
        return 0;
    }
    std::size_t length = 0;
    // lua_tolstring gives the true length, so a zero byte inside the name stays part of the view
    // and reaches the checks. Plain lua_tostring would make the name end there.
    const char* text = lua_tolstring(state, 1, &length);
    const std::string_view name(text, length);
    if (saves->CreateProfile(name))
        return 0;
    // The cause is worked out only after CreateProfile has refused, by examining the name again
    // with the profile name limit.
    switch (Common::FindPathNameFault(name, CSaveManager::PROFILE_NAME_LIMIT))
    {
    case Common::PathNameFault::TooLong:
        lua_pushstring(state, "GUI.translationtable:ProfileNameTooLong");
        return 1;
    case Common::PathNameFault::NotAFileName:
        lua_pushstring(state, "GUI.translationtable:ProfileNameNotAFile");
        return 1;
    case Common::PathNameFault::ForbiddenByte:
    {
        // The cast to unsigned keeps bytes of 128 and above positive. With a signed char, byte
        // 0xE9 would be widened to a negative int and printed as 0xFFFFFFE9.
        const auto byte = static_cast<unsigned char>(name[Common::FindForbiddenByte(name)]);
        // Eight bytes are enough for both forms: a quoted character takes 4 with its terminator,
        // and "0x09" takes 5.
        char shown[8];
        if (byte == '/' || byte == '\\')
            std::snprintf(shown, sizeof(shown), "\"%c\"", byte);
        else
            std::snprintf(shown, sizeof(shown), "0x%02X", byte);
        lua_pushstring(state, "GUI.translationtable:ProfileNameCharacter");
        lua_pushstring(state, shown);
        return 2;
    }
    // None means that the name itself is acceptable and the creation failed for another cause.
    // That case and the empty name share the general refusal below.
    case Common::PathNameFault::None:
    case Common::PathNameFault::Empty:
        break;
    }
    lua_pushstring(state, "GUI.translationtable:MenuProfileRefused");
    return 1;
}

int SelectCurrentProfile(lua_State* state)
{
    return OnOneName<&CSaveManager::SelectProfile>(state, "select profile wrong argument");
}

int DeleteProfile(lua_State* state)
{
    return OnOneName<&CSaveManager::DeleteProfile>(state, "Load save wrong argument");
}

int LoadSave(lua_State* state)
{
    return OnOneName<&CSaveManager::LoadGame>(state, "Load save wrong argument");
}

int GetSchemeList(lua_State* state)
{
    CSaveManager* saves = Saves();
    if (saves == nullptr)
    {
        lua_pushnil(state);
        return 1;
    }
    return PushNameList(state, saves->ListArmyPainterFiles());
}

// Screens, cursors and markers.

int SelectionWarbandUnitChangeAnimation(lua_State* state)
{
    // Works only on the campaign war band screen; elsewhere, or with a wrong argument, the call
    // does nothing and says nothing.
    IScriptScreens* screens = Screens();
    if (screens != nullptr && lua_gettop(state) == 1 && lua_isnumber(state, 1) && screens->IsCampaignWarbandScreen())
        screens->ChangePlacementAnimation(ScriptNumbers::ToTruncatedInteger(state, 1));
    return 0;
}

// Takes (kind, method) or (kind, method, self table) and returns a script object for the new
// callback.
int RegisterCallback(lua_State* state)
{
    std::int32_t selfReference = CLuaEventCallback::NO_REFERENCE;
    // luaL_ref pops the value it stores, so the self table has to go first, as it is on top. The
    // stack then holds two values and both forms pass through the same test below. A third
    // argument that is not a table stays, and the count of 3 ends the call.
    if (lua_gettop(state) == 3 && lua_istable(state, 3))
        selfReference = luaL_ref(state, LUA_REGISTRYINDEX);
    if (lua_gettop(state) != 2 || lua_isnil(state, 2))
        return 0;
    // This pops the method, leaving only the kind at index 1, which is why the kind can still be
    // read afterwards.
    const std::int32_t methodReference = luaL_ref(state, LUA_REGISTRYINDEX);
    const auto kind = static_cast<std::uint32_t>(ScriptNumbers::ToTruncatedInteger(state, 1));
    auto* callback = new CLuaEventCallback(kind, selfReference, methodReference, nullptr);
    callback->CreateCallback();
    // From here the script object carries the pointer. With the class registered, its __gc ends
    // the callback's life, so a script that wants to keep the callback should keep the returned
    // table.
    return Luna<CLuaEventCallback>::push(state, callback, true);
}

int AddEventActionFailed(lua_State* state)
{
    if (lua_gettop(state) != 1 || !lua_isnumber(state, 1))
        return 0;
    auto* event = new CEventActionFailed;
    event->m_code = ScriptNumbers::ToTruncatedInteger(state, 1);
    event->Dispatch();
    return 0;
}

// Reacts only on the play screen and outside a network game; otherwise the request is silently
// ignored.
int GoToUnitSheetState(lua_State*)
{
    IScriptScreens* screens = Screens();
    if (screens != nullptr && screens->IsPlayScreen() && !IsNetworkGame())
        screens->GoToUnitSheet();
    return 0;
}

// Acts as a toggle: from play it opens the in-game menu, from that menu it goes back to play, and
// on other screens it does nothing. Only the opening is barred in a network game; the way back is
// not.
int GoToMenuInGameState(lua_State*)
{
    IScriptScreens* screens = Screens();
    if (screens == nullptr)
        return 0;
    if (screens->IsPlayScreen())
    {
        if (!IsNetworkGame())
            screens->GoToInGameMenu();
    }
    else if (screens->IsInGameMenuScreen())
    {
        screens->GoToPlay();
    }
    return 0;
}

int MaximizeMiniMap(lua_State*)
{
    IScriptScreens* screens = Screens();
    if (screens != nullptr && !IsNetworkGame())
        screens->GoToMaxiMap();
    return 0;
}

// Accepts either a name alone, which passes 0 and 0, or a name with two numbers, which are rounded
// to the nearest integer. Other forms, such as a name with one number, change nothing.
int ChangeCursor(lua_State* state)
{
    const ScriptServices* services = Services();
    if (services == nullptr || !services->loadCursor)
        return 0;
    if (lua_gettop(state) == 3 && IsText(state, 1) && lua_isnumber(state, 2) && lua_isnumber(state, 3))
        services->loadCursor(lua_tostring(state, 1), ScriptNumbers::ToNearestInteger(state, 2),
                             ScriptNumbers::ToNearestInteger(state, 3));
    else if (lua_gettop(state) == 1 && IsText(state, 1))
        services->loadCursor(lua_tostring(state, 1), 0, 0);
    return 0;
}

int UpdateArmorVisuel(lua_State* state)
{
    IScriptScreens* screens = Screens();
    if (screens != nullptr && lua_gettop(state) == 1 && IsText(state, 1) && screens->IsCampaignWarbandScreen())
        screens->UpdateArmorVisibility(lua_tostring(state, 1));
    return 0;
}

int Pouit(lua_State* state)
{
    const ScriptServices* services = Services();
    const int arguments = lua_gettop(state);
    if (services == nullptr || !services->playEffectRing || (arguments != 3 && arguments != 4) ||
        !lua_isnumber(state, 1) || !lua_isnumber(state, 2) || !lua_isnumber(state, 3))
        return 0;
    // Decides the first value passed on: three arguments, or a fourth that is the boolean true,
    // give 0. Otherwise it is 1, also when the fourth argument is not a boolean, so (1, 2, 3,
    // false) gives 1.
    const bool first = arguments == 3 || (lua_type(state, 4) == LUA_TBOOLEAN && lua_toboolean(state, 4));
    services->playEffectRing(first ? 0 : 1, static_cast<float>(lua_tonumber(state, 1)),
                             static_cast<float>(lua_tonumber(state, 2)), static_cast<float>(lua_tonumber(state, 3)));
    return 0;
}

// The arguments are taken from the end in two passes; see the shapes below.
int SetAreaCursor(lua_State* state)
{
    IScriptScreens* screens = Screens();
    const int top = lua_gettop(state);
    // Following a unit: (shown), (shown, radius), (shown, radius, unit), (shown, radius, unit, keep).
    {
        // The first pass peels optional arguments off the end, lowering count each time, and
        // matches when only the boolean is left. For (true, 2.5) the radius becomes 2.5, count
        // drops to 1 and the cursor is set. Five or six arguments match no step and go on to the
        // second pass.
        int count = top;
        bool keep = false;
        float radius = 1.0f;
        CActorUnit* unit = nullptr;
        if (count == 4)
        {
            keep = lua_toboolean(state, 4) != 0;
            --count;
        }
        // A nil here is not peeled off, so count stays at 3, neither pass matches and the call has
        // no effect.
        if (count == 3 && !lua_isnil(state, 3))
        {
            CLuaUnit* wrapper = CheckLuaUnit(state, 3);
            unit = wrapper != nullptr ? wrapper->GetUnit() : nullptr;
            if (unit == nullptr)
                luaL_argerror(state, 3, "the unit has gone");
            --count;
        }
        if (count == 2 && lua_type(state, 2) == LUA_TNUMBER)
        {
            radius = static_cast<float>(lua_tonumber(state, 2));
            --count;
        }
        // Any form that starts with a boolean and has been peeled down to it ends here, even when
        // the play screen is not showing, so the second pass is not tried for it.
        if (count == 1 && lua_type(state, 1) == LUA_TBOOLEAN)
        {
            if (screens != nullptr && screens->IsPlayScreen())
                screens->SetAreaCursor(lua_toboolean(state, 1) != 0, keep, radius, unit);
            return 0;
        }
    }
    // At a ground position: (shown, radius, x, y, z), (shown, radius, x, y, z, keep).
    int count = top;
    // Starts again from the full argument count, because the first pass worked on its own copies.
    // With six arguments the last is keep, and the remaining five have to match exactly.
    bool keep = false;
    if (count == 6)
    {
        keep = lua_toboolean(state, 6) != 0;
        --count;
    }
    // The shown flag and the radius must have exactly the boolean and number types, while
    // lua_isnumber also lets numeric strings through for the coordinates.
    if (count != 5 || !lua_isnumber(state, 3) || !lua_isnumber(state, 4) || !lua_isnumber(state, 5) ||
        lua_type(state, 2) != LUA_TNUMBER || lua_type(state, 1) != LUA_TBOOLEAN)
        return 0;
    if (screens != nullptr && screens->IsPlayScreen())
        screens->SetAreaCursorAt(lua_toboolean(state, 1) != 0, keep, static_cast<float>(lua_tonumber(state, 2)),
                                 static_cast<float>(lua_tonumber(state, 3)), static_cast<float>(lua_tonumber(state, 4)),
                                 static_cast<float>(lua_tonumber(state, 5)));
    return 0;
}

int InitGrabKeyForShortcut(lua_State* state)
{
    // Only a real boolean is accepted. A nil or a number, which lua_toboolean would convert,
    // leaves the key grab as it was.
    const ScriptServices* services = Services();
    if (services != nullptr && services->guiActor != nullptr && lua_gettop(state) == 1 &&
        lua_type(state, 1) == LUA_TBOOLEAN)
        services->guiActor->SetKeyGrab(lua_toboolean(state, 1) != 0);
    return 0;
}

int GetProductVersion(lua_State* state)
{
    lua_pushstring(state, MenuGlobals::PRODUCT_VERSION);
    return 1;
}

// Pairs a script name with its function. The functions carry no upvalues, so they find the game
// through the current manager and not through the state.
struct GlobalEntry
{
    const char* name;
    lua_CFunction function;
};

// The group's registration order; the home page's LAN status comes last, after the group's 69.
const GlobalEntry GLOBALS[] = {
    {"GetObj", &GetObj},
    {"AddObjFromLook", &AddObjFromLook},
    {"AddGuiObj", &AddGuiObj},
    {"GetTranslation", &GetTranslation},
    {"GetImageSize", &GetImageSize},
    {"GetMapInfo", &GetMapInfo},
    {"FillMapList", &FillMapList},
    {"GetServerList", &GetServerList},
    {"RequireServerList", &RequireServerList},
    {"JoinServer", &JoinServer},
    {"LaunchServer", &LaunchServer},
    {"SetWarbandPvp", &SetWarbandPvp},
    {"GetInfoCurrentMission", &GetInfoCurrentMission},
    {"GetSaveList", &GetSaveList},
    {"GetProfileList", &GetProfileList},
    {"ProfileExist", &ProfileExist},
    {"CreateNewProfile", &CreateNewProfile},
    {"SelectCurrentProfile", &SelectCurrentProfile},
    {"DeleteProfile", &DeleteProfile},
    {"LoadSave", &LoadSave},
    {"SelectionWarband_UnitChangeAnimation", &SelectionWarbandUnitChangeAnimation},
    {"RegisterCallback", &RegisterCallback},
    {"AddEventActionFailed", &AddEventActionFailed},
    {"ActionsShortcuts", &OptionGlobals::ActionsShortcuts},
    {"GoToUnitSheetState", &GoToUnitSheetState},
    {"GoToMenuInGameState", &GoToMenuInGameState},
    {"MaximizeMiniMap", &MaximizeMiniMap},
    {"ChangeCursor", &ChangeCursor},
    {"UpdateArmorVisuel", &UpdateArmorVisuel},
    {"Pouit", &Pouit},
    {"SetAreaCursor", &SetAreaCursor},
    {"GetKeyBinding", &OptionGlobals::GetKeyBinding},
    {"SetKeyBinding", &OptionGlobals::SetKeyBinding},
    {"IsMulti", &IsMulti},
    {"GetScreenSize", &OptionGlobals::GetScreenSize},
    {"GetOptionVideo", &OptionGlobals::GetOptionVideo},
    {"SetOptionResolution", &OptionGlobals::SetOptionResolution},
    {"SetOptionFullScreen", &OptionGlobals::SetOptionFullScreen},
    {"SetOptionFXAA", &OptionGlobals::SetOptionFXAA},
    {"SetOptionVSync", &OptionGlobals::SetOptionVSync},
    {"SetOptionQuality", &OptionGlobals::SetOptionQuality},
    {"NeedUpdateConfig", &OptionGlobals::NeedUpdateConfig},
    {"NeedRestartGame", &OptionGlobals::NeedRestartGame},
    {"NeedRestoreConfig", &OptionGlobals::NeedRestoreConfig},
    {"SetVolume", &OptionGlobals::SetVolume},
    {"SetVolumeMusique", &OptionGlobals::SetVolumeMusique},
    {"SetVolumeFX", &OptionGlobals::SetVolumeFX},
    {"SetVolumeVoice", &OptionGlobals::SetVolumeVoice},
    {"GetVolume", &OptionGlobals::GetVolume},
    {"GetVolumeMusique", &OptionGlobals::GetVolumeMusique},
    {"GetVolumeFX", &OptionGlobals::GetVolumeFX},
    {"GetVolumeVoice", &OptionGlobals::GetVolumeVoice},
    {"OptionReInitSound", &OptionGlobals::OptionReInitSound},
    {"OptionReInitVideo", &OptionGlobals::OptionReInitVideo},
    {"OptionReInitGame", &OptionGlobals::OptionReInitGame},
    {"OptionReInitShortcut", &OptionGlobals::OptionReInitShortcut},
    {"HasDefaultProfil", &OptionGlobals::HasDefaultProfil},
    {"SaveConfig", &OptionGlobals::SaveConfig},
    {"GetOptionGame", &OptionGlobals::GetOptionGame},
    {"SetCameraOrientationSpeed", &OptionGlobals::SetCameraOrientationSpeed},
    {"SetCameraKeyboardSpeed", &OptionGlobals::SetCameraKeyboardSpeed},
    {"SetCameraMouseSpeed", &OptionGlobals::SetCameraMouseSpeed},
    {"SetExpertMode", &OptionGlobals::SetExpertMode},
    {"SetLang", &OptionGlobals::SetLang},
    {"ApplyGameOption", &OptionGlobals::ApplyGameOption},
    {"ApplySoundOption", &OptionGlobals::ApplySoundOption},
    {"InitGrabKeyForShortcut", &InitGrabKeyForShortcut},
    {"GetSchemeList", &GetSchemeList},
    {"GetProductVersion", &GetProductVersion},
    {"GetLanStatus", &GetLanStatus},
};
// Stops the build when an entry is added or lost without this count being changed too: the group's
// 69 and the LAN status make 70.
static_assert(sizeof(GLOBALS) / sizeof(GLOBALS[0]) == 70);
}

void MenuGlobals::Register(lua_State* state)
{
    // lua_setglobal pops the function, so the stack ends as it began. A global that already has
    // one of these names is replaced.
    for (const GlobalEntry& entry : GLOBALS)
    {
        lua_pushcfunction(state, entry.function);
        lua_setglobal(state, entry.name);
    }
}

// Sets the global with the given name to a table with the sheet name, the race and the list of
// units. level matters only when available is true.
void PushWarbandToLua(lua_State* state, const char* name, const DataSheet_WarBand* warband, bool available,
                      std::int32_t level)
{
    // The global is set to nil, so a war band published earlier under this name does not linger.
    if (warband == nullptr)
    {
        lua_pushnil(state);
        lua_setglobal(state, name);
        return;
    }
    constexpr std::uint32_t WARBAND_LIST_CAPACITY = 128;
    // The highest sheet position that counts as available, counted from 0. Level 1 gives 6, so
    // positions 0 to 6, seven in all; level 5 gives 10; from level 6 on it stays at 11, which is
    // twelve positions.
    const std::int32_t limit = level + 5 > 10 ? 11 : level + 5;
    // Two tables are made: the lower one becomes the global, the upper one collects the units
    // until it is stored under "Units".
    lua_newtable(state);
    lua_newtable(state);
    int index = 1;
    // The capacity counts positions in the sheet, including empty ones, and not the units listed.
    for (std::uint32_t i = 0; i < warband->m_units.Count() && i < WARBAND_LIST_CAPACITY; ++i)
    {
        const DataSheet_Unit* unit = warband->m_units.At(i);
        if (unit == nullptr)
            continue;
        lua_newtable(state);
        SetField(state, "Datasheet", unit->GetName());
        SetField(state, "Avatar", unit->m_avatar != nullptr ? unit->m_avatar.get() : "");
        SetField(state, "Name", unit->m_name.text != nullptr ? unit->m_name.text : "");
        // Id is the position in the sheet plus one, while index numbers only the units listed. If
        // position 1 is empty, the unit at position 2 is list entry 2 but has Id 3, so a script
        // must not use one for the other.
        SetField(state, "Id", static_cast<double>(i) + 1);
        // When availability is not asked for, the key is absent and reads as nil, which a script
        // can tell apart from false.
        if (available)
        {
            lua_pushboolean(state, static_cast<std::int32_t>(i) <= limit);
            lua_setfield(state, -2, "Available");
        }
        lua_rawseti(state, -2, index++);
    }
    // Pops the unit list into the outer table, which is then on top again for the remaining
    // fields.
    lua_setfield(state, -2, "Units");
    SetField(state, "SheetName", warband->GetName());
    // Only 2, 3 and 4 have names of their own; any other value, 1 included, is reported as
    // "Veskar".
    const char* race = warband->m_race == 2   ? "Tyrrak"
                       : warband->m_race == 3 ? "Ukra"
                       : warband->m_race == 4 ? "Hrolmar"
                                              : "Veskar";
    SetField(state, "Race", race);
    lua_setglobal(state, name);
}
