/*
 * Pairs the names of script classes with their unpersist functions in one constant table. Callers
 * either walk the table as a span or look up a single class by name. Both ways lead to the same
 * static rows, which last for the whole run and must not be freed.
 */
#include "Script/ScriptClasses.h"

#include "Script/CLuaActivable.h"
#include "Script/CLuaDoor.h"
#include "Script/CLuaEventCallback.h"
#include "Script/CLuaEventViews.h"
#include "Script/CLuaKinematic.h"
#include "Script/CLuaParticleEffect.h"
#include "Script/CLuaProp.h"
#include "Script/CLuaSound.h"
#include "Script/CLuaTimer.h"
#include "Script/CLuaTriggerArea.h"
#include "Script/CLuaUnit.h"

namespace
{
// The lookup below knows only the classes listed here, so a new class that is to be restored by
// name needs its own row.
const ScriptClassRestore RESTORES[] = {
    {CLuaActivable::className, &Luna<CLuaActivable>::unpersist},
    {CLuaTimer::className, &Luna<CLuaTimer>::unpersist},
    {CLuaTriggerArea::className, &Luna<CLuaTriggerArea>::unpersist},
    {CLuaKinematic::className, &Luna<CLuaKinematic>::unpersist},
    {CLuaUnit::className, &Luna<CLuaUnit>::unpersist},
    {CLuaDoor::className, &Luna<CLuaDoor>::unpersist},
    {CLuaProp::className, &Luna<CLuaProp>::unpersist},
    {CLuaEventCallback::className, &Luna<CLuaEventCallback>::unpersist},
    {CLuaParticleEffect::className, &Luna<CLuaParticleEffect>::unpersist},
    {CLuaSound::className, &Luna<CLuaSound>::unpersist},
    {CLuaEventTakeDamage::className, &Luna<CLuaEventTakeDamage>::unpersist},
    {CLuaEventUnitDeath::className, &Luna<CLuaEventUnitDeath>::unpersist},
    {CLuaEventHit::className, &Luna<CLuaEventHit>::unpersist},
    {CLuaEventUnitAgony::className, &Luna<CLuaEventUnitAgony>::unpersist},
    {CLuaEventUnitAgonyEnd::className, &Luna<CLuaEventUnitAgonyEnd>::unpersist},
    {CLuaEventCommand::className, &Luna<CLuaEventCommand>::unpersist},
    {CLuaEventFail::className, &Luna<CLuaEventFail>::unpersist},
    {CLuaEventAchievement::className, &Luna<CLuaEventAchievement>::unpersist},
};
}

std::span<const ScriptClassRestore> ScriptClassRestores()
{
    return RESTORES;
}

const ScriptClassRestore* FindScriptClassRestore(std::string_view className)
{
    // A linear scan that compares the text, case included, not the pointers. The first matching
    // row wins, and a name without a row gives null, which the caller has to test.
    for (const ScriptClassRestore& entry : RESTORES)
    {
        if (className == entry.className)
            return &entry;
    }
    return nullptr;
}
