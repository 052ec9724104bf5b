#pragma once  // Src/Game/Script/CLuaProp.h
#include "Script/Luna.h"

class CLevelNodeTile;

// The script class "Prop": a prop node of the current level, shown, hidden and asked for its place by scripts. The
// level owns the node; scripting is reset before a level is unloaded, so no object outlives its node. Main thread
// only.
class CLuaProp final : public Luna<CLuaProp, LunaBase>
{
public:
    static const char className[];
    static const LunaMethodEntry<CLuaProp> methods[];

    explicit CLuaProp(CLevelNodeTile* prop) : m_prop(prop) {}

    // "IsVisible" (the node's enabled flag, with or without a model), "PropName", "LastAnim" (the id of the last
    // animation asked for, 0 for none), "LoopAnim". Returns 1.
    static int Dump(lua_State* state, CLuaProp& prop);
    // Prop_UnPersist(old, new): the prop node named old.PropName of the current level shown or hidden, its last
    // animation played again (or its animation stopped for none), and new made its object; nil when the level has
    // no prop of that name.
    static int Restore(lua_State* state);

    int Hide(lua_State* state);
    int Show(lua_State* state);
    // Three numbers: the node's position, the origin without a node.
    int GetPosition(lua_State* state);

    CLevelNodeTile* GetProp() const { return m_prop; }

private:
    CLevelNodeTile* m_prop;  // not owned
};
