#include "Script/ScriptClasses.h"

#include "Script/CLuaTimer.h"
#include "Script/CLuaTriggerArea.h"
#include "Script/CLuaUnit.h"

namespace
{
const ScriptClassRestore RESTORES[] = {
    {CLuaTimer::className, &Luna<CLuaTimer>::unpersist},
    {CLuaTriggerArea::className, &Luna<CLuaTriggerArea>::unpersist},
    {CLuaUnit::className, &Luna<CLuaUnit>::unpersist},
};
}

std::span<const ScriptClassRestore> ScriptClassRestores()
{
    return RESTORES;
}

const ScriptClassRestore* FindScriptClassRestore(std::string_view className)
{
    for (const ScriptClassRestore& entry : RESTORES)
    {
        if (className == entry.className)
            return &entry;
    }
    return nullptr;
}
