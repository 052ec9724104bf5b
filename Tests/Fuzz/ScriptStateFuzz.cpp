// A saved script state merged into the live Lua state, as a restored battle merges the save's section. The state is
// made once per process and made anew only after an input changed it.
#include "FuzzSupport.h"

#include "Script/CLuaManager.h"
#include "Script/ScriptStateStream.h"

#include <memory>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Never destroyed, as the game's statics it reaches may end first.
    static CLuaManager* lua = []
    {
        ScriptServices services;
        services.userFolder = FuzzSupport::ScratchFolder();
        auto* made = new CLuaManager(std::move(services));
        made->Init();
        return made;
    }();
    // The save's own check first, as the load screen runs it, then the merge whatever the check said: a load
    // path that skipped the check must still be safe.
    ScriptStateStream::Check(std::span<const std::uint8_t>(data, size));
    if (size > 0 && lua->Load(data, size))
    {
        lua->Release();
        lua->Init();
    }
    return 0;
}
