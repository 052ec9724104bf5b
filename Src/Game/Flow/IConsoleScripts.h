#pragma once  // Src/Game/Flow/IConsoleScripts.h
#include <cstdint>
#include <string>

class LuaErrorHandler;

// The scripts the GUI actor runs: the developer console's lines and the key-grab callback. Main thread.
class IConsoleScripts
{
public:
    virtual ~IConsoleScripts() = default;
    // Runs text as one script chunk; each error's text goes to errors during the call. False when it failed.
    virtual bool RunChunk(const char* text, LuaErrorHandler& errors) = 0;
    // Calls the script function "GrabKey" with the key code (a number) and the key's readable name. False, with
    // the error's text in outError, when the call fails.
    virtual bool CallGrabKey(std::int32_t keyCode, const char* keyName, std::string& outError) = 0;
};
