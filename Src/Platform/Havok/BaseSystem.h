#pragma once  // Src/Platform/Havok/BaseSystem.h

// The animation kit's base system: the process-wide start-up that everything of the kit needs first, and the
// function that receives its error reports. Started once by the game object, shut down by its destructor.
// Main thread; ReportError from any thread.
namespace Havok
{
using ErrorReportFunction = void (*)(const char* text);

// Starts the base system with the error-report function (null: reports are dropped), and gives the calling thread
// (the main thread, which binds, plays and samples) its kit memory unless it has its own. False, and nothing
// changed, when it is already started.
bool InitBaseSystem(ErrorReportFunction report);
// Shuts it down on the thread that started it; the report function is forgotten and the memory the start gave is
// given back. Harmless when not started.
void QuitBaseSystem();
bool IsBaseSystemStarted();
// Hands a report text to the function given at start-up, unchanged. Nothing happens when not started.
void ReportError(const char* text);
}
