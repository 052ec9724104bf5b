#pragma once  // Src/Game/Script/CLuaDoor.h
#include "Script/Luna.h"

class CLevelNode;
class CLevelNodeDoor;
class CLevelNodeTile;

// The script class "Door": a door node of the current level, opened and closed by scripts. The level owns the
// node; scripting is reset before a level is unloaded, so no object outlives its node. Main thread only.
class CLuaDoor final : public Luna<CLuaDoor, LunaBase>
{
public:
    static const char className[];
    static const LunaMethodEntry<CLuaDoor> methods[];

    explicit CLuaDoor(CLevelNodeDoor* door) : m_door(door) {}

    // "IsOpen" (boolean), "DoorName" (the node's name). Returns 1.
    static int Dump(lua_State* state, CLuaDoor& door);
    // Door_UnPersist(old, new): the door node named old.DoorName of the current level opened (old.IsOpen true) or
    // closed, and new made its object; nil when the level has no door of that name.
    static int Restore(lua_State* state);

    int Open(lua_State* state);
    int Close(lua_State* state);
    int Toggle(lua_State* state);
    int IsOpen(lua_State* state);

    CLevelNodeDoor* GetDoor() const { return m_door; }

private:
    CLevelNodeDoor* m_door;  // not owned
};

// The first node of the current world's level with that name, when it has that node type; none otherwise, or
// without a world, a level or a name.
CLevelNode* FindCurrentLevelNode(const char* name, int type);
CLevelNodeDoor* FindCurrentDoor(const char* name);
CLevelNodeTile* FindCurrentProp(const char* name);
