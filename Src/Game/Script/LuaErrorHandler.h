#pragma once  // Src/Game/Script/LuaErrorHandler.h

// Receives the text of a script error: the script console implements it to show the errors of the text it runs.
// Main thread only.
class LuaErrorHandler
{
public:
    virtual ~LuaErrorHandler() = default;
    // The error text alone (no prefix); valid only during the call.
    virtual void OnLuaError(const char* text) = 0;
};
