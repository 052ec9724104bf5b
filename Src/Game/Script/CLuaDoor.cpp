/*
 * Lets scripts open, close and query a door of the current level, and carries such a script object
 * through a dump and a restore. The object holds only an unowned node pointer, so Dump writes the
 * node's name and open state instead, and Restore searches the current level for that name,
 * applies the state to the node and wraps it anew. A null door is tolerated by the methods:
 * commands do nothing and IsOpen answers false.
 */
#include "Script/CLuaDoor.h"

#include "Script/ScriptDumpFields.h"

#include "World/CLevel.h"
#include "World/CLevelNodeDoor.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include <cstring>
#include <string>

const char CLuaDoor::className[] = "Door";
const LunaMethodEntry<CLuaDoor> CLuaDoor::methods[] = {
    {"Open", &CLuaDoor::Open},
    {"Close", &CLuaDoor::Close},
    {"Toggle", &CLuaDoor::Toggle},
    {"IsOpen", &CLuaDoor::IsOpen},
    {nullptr, nullptr},
};

CLevelNode* FindCurrentLevelNode(const char* name, int type)
{
    CWorld* world = GetCurrentWorld();
    CLevel* level = world != nullptr ? world->GetLevel() : nullptr;
    if (level == nullptr || name == nullptr)
        return nullptr;
    for (std::uint32_t i = 0; i < level->GetNodeCount(); ++i)
    {
        // Names are compared exactly, case included. If a tile called "Gate" comes before a door
        // called "Gate", a search for the door ends at the tile and gives null.
        CLevelNode* node = level->GetNode(i);
        if (node != nullptr && std::strcmp(node->GetName(), name) == 0)
            return node->GetType() == type ? node : nullptr;  // the first of that name decides
    }
    return nullptr;
}

CLevelNodeDoor* FindCurrentDoor(const char* name)
{
    // The downcast holds because the lookup returns a node only when its type is TYPE_DOOR; null
    // stays null.
    return static_cast<CLevelNodeDoor*>(FindCurrentLevelNode(name, CLevelNode::TYPE_DOOR));
}

CLevelNodeTile* FindCurrentProp(const char* name)
{
    return static_cast<CLevelNodeTile*>(FindCurrentLevelNode(name, CLevelNode::TYPE_TILE));
}

int CLuaDoor::Dump(lua_State* state, CLuaDoor& door)
{
    lua_newtable(state);
    ScriptDumpFields::SetBoolean(state, "IsOpen", door.m_door != nullptr && door.m_door->IsOpen());
    lua_pushstring(state, door.m_door != nullptr ? door.m_door->GetName() : "");
    lua_setfield(state, -2, "DoorName");
    return 1;
}

int CLuaDoor::Restore(lua_State* state)
{
    ScriptDumpFields::TakeRestoreArguments(state);
    constexpr int old = 1;
    const std::string name = ScriptDumpFields::StringOf(state, old, "DoorName");
    CLevelNodeDoor* door = FindCurrentDoor(name.c_str());
    if (door == nullptr)
    {
        lua_settop(state, 0);
        lua_pushnil(state);
        return 1;
    }
    if (ScriptDumpFields::BooleanOf(state, old, "IsOpen"))
        door->Open();
    else
        door->Close();
    // Leaves old and new with new on top for the push.
    lua_settop(state, 2);
    return push(state, new CLuaDoor(door), false);
}

int CLuaDoor::Open(lua_State*)
{
    if (m_door != nullptr)
        m_door->Open();
    return 0;
}

int CLuaDoor::Close(lua_State*)
{
    if (m_door != nullptr)
        m_door->Close();
    return 0;
}

int CLuaDoor::Toggle(lua_State*)
{
    if (m_door == nullptr)
        return 0;
    if (m_door->IsOpen())
        m_door->Close();
    else
        m_door->Open();
    return 0;
}

int CLuaDoor::IsOpen(lua_State* state)
{
    lua_pushboolean(state, m_door != nullptr && m_door->IsOpen());
    return 1;
}
