#pragma once  // Src/Game/Script/ScriptUDim.h
#include "Script/Luna.h"

// The script value class "UDim": one unified coordinate, a scale of the parent's extent and an offset in pixels.
// Owned by its script object. Main thread.
class UDim
{
public:
    static const char className[];
    static const LunaMethodEntry<UDim> methods[];

    UDim() = default;
    UDim(float scaleValue, float offsetValue) : scale(scaleValue), offset(offsetValue) {}

    // The constructor global "UDim": a new object read by ReadUDimArguments.
    static int Construct(lua_State* state);

    int SetOffset(lua_State* state);
    int SetScale(lua_State* state);
    int GetOffset(lua_State* state);
    int GetScale(lua_State* state);

    float scale = 0.0f;
    float offset = 0.0f;
};

// The script value class "UVector2": a unified point or extent. Owned by its script object. Main thread.
class UVector2
{
public:
    static const char className[];
    static const LunaMethodEntry<UVector2> methods[];

    // The constructor global "UVector2": a new object read by ReadUVector2Arguments.
    static int Construct(lua_State* state);

    // X and Y without argument return a new "UDim" holding a copy of the component; with a UDim they set it.
    int X(lua_State* state);
    int Y(lua_State* state);
    int Xs(lua_State* state);
    int Xo(lua_State* state);
    int Ys(lua_State* state);
    int Yo(lua_State* state);

    UDim x;
    UDim y;
};

// The "UDim" object at the index; raises the type error naming "UDim" for any other value.
UDim* CheckUDim(lua_State* state, int index);
// Exactly two arguments, the first a number and the second a number or numeric text: the value's scale and
// offset, both popped. Otherwise nothing is read or logged.
void ReadUDimArguments(lua_State* state, UDim& value);
// The arguments from slot 1: two UDims (CheckUDim, raising otherwise) or four values (lua_tonumber each); other counts log
// "bad argument for Vector2 (need two UDim) ".
void ReadUVector2Arguments(lua_State* state, UVector2& value);
// Registers the constructor globals and the two classes.
void RegisterUDimClasses(lua_State* state);
