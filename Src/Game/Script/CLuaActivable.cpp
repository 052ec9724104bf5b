/*
 * Gives scenario scripts a handle on one battle activable and runs a script function when that
 * activable changes state. A script call or a restored dump fills an ActivableInit, and both paths
 * go through CreateActivable, which links the activable and the script object in both directions.
 * Activation comes in through OnActivation and ends in a protected Lua call, with the function and
 * its argument held as registry references. Either side may go first: OnActivableGone drops the
 * pointer here, and Destroy drops the one in the activable before the memory is freed.
 */
#include "Script/CLuaActivable.h"

#include "Script/CLuaManager.h"
#include "Script/CLuaUnit.h"
#include "Script/LuaProtected.h"
#include "Script/ScriptDumpFields.h"
#include "Script/ScriptNumbers.h"

#include <string>

const char CLuaActivable::className[] = "Activable";
const LunaMethodEntry<CLuaActivable> CLuaActivable::methods[] = {
    {"GetState", &CLuaActivable::GetState},
    {"SetState", &CLuaActivable::SetState},
    {"GetUser", &CLuaActivable::GetUser},
    {"SetActivationCallback", &CLuaActivable::SetActivationCallback},
    {"Enable", &CLuaActivable::Enable},
    {nullptr, nullptr},
};

namespace
{
constexpr int CHEST_MAX_ARGUMENT = 17;
constexpr int CHEST_MIN_ARGUMENT = 18;

// Only the first of the constructor's numbers may be a numeric string.
bool AreConstructorNumbers(lua_State* state)
{
    // Extra arguments are allowed and not looked at here, so 16, 17 or 18 numbers all pass.
    // lua_isnumber also accepts a string such as "3.5", which is why the later positions are
    // tested by type instead.
    if (lua_gettop(state) < CLuaActivable::ARGUMENT_COUNT || !lua_isnumber(state, 1))
        return false;
    for (int i = 2; i <= CLuaActivable::ARGUMENT_COUNT; ++i)
    {
        if (lua_type(state, i) != LUA_TNUMBER)
            return false;
    }
    return true;
}

float FloatAt(lua_State* state, int index)
{
    return ScriptNumbers::ToFiniteFloat(state, index);
}

// An argument that was not given reads as 0, so a call with 17 numbers sets the maximum and leaves
// the minimum at 0.
std::uint32_t BandagesAt(lua_State* state, int index)
{
    return lua_gettop(state) >= index ? static_cast<std::uint32_t>(ScriptNumbers::ToTruncatedInteger(state, index))
                                      : 0u;
}

// Dump writes these fields and Restore reads them back by the same index, so the order must stay
// x, y, z and, for the orientation, w last.
const char* const POSITION_FIELDS[] = {"ActiPosX", "ActiPosY", "ActiPosZ"};
const char* const ORIENTATION_FIELDS[] = {"ActiOrientX", "ActiOrientY", "ActiOrientZ", "ActiOrientW"};
const char* const OPERATING_FIELDS[] = {"ActiOpPosX", "ActiOpPosY", "ActiOpPosZ"};
}

CLuaActivable::CLuaActivable(lua_State* state) : m_state(state)
{
}

// Hands the script an object even when the arguments are unfit; it then simply has no activable
// behind it.
int CLuaActivable::Construct(lua_State* state)
{
    auto* object = new CLuaActivable(state);
    if (AreConstructorNumbers(state))
    {
        ActivableInit init;
        init.position = {FloatAt(state, 1), FloatAt(state, 2), FloatAt(state, 3)};
        init.orientation = {FloatAt(state, 4), FloatAt(state, 5), FloatAt(state, 6), FloatAt(state, 7)};
        init.operatingOffset = {FloatAt(state, 8), FloatAt(state, 9), FloatAt(state, 10)};
        init.guid = static_cast<std::uint32_t>(ScriptNumbers::ToTruncatedInteger(state, 11));
        init.activationTime = FloatAt(state, 12);
        // Just the exact value 1 turns a flag on: 2 or 0.5 read as false.
        init.once = lua_tonumber(state, 13) == 1.0;
        init.freeOpening = lua_tonumber(state, 14) == 1.0;
        // State and type are rounded while the GUID above is cut: 1.6 gives 2 here, but 1 there.
        init.initialState = static_cast<ActivableState>(ScriptNumbers::ToNearestInteger(state, 15));
        init.type = static_cast<ActivableType>(ScriptNumbers::ToNearestInteger(state, 16));
        object->CreateActivable(init, true, BandagesAt(state, CHEST_MAX_ARGUMENT), BandagesAt(state, CHEST_MIN_ARGUMENT));
    }
    return push(state, object, true);
}

void CLuaActivable::CreateActivable(ActivableInit init, bool canUse, std::uint32_t chestMaxBandages,
                                    std::uint32_t chestMinBandages)
{
    init.scriptObject = this;
    // The leading :: picks the free function; the bare name would find this method. The result may
    // be null, hence the test below.
    m_activable = ::CreateActivable(init, canUse, chestMaxBandages, chestMinBandages);
    if (m_activable != nullptr && !canUse)
        m_activable->ClearHighlight();
}

// The order matters: the activable must forget this object before the delete, or its next state
// change would call into freed memory. The destructor itself releases nothing, so the references
// have to be given back here.
void CLuaActivable::Destroy(CLuaActivable* object)
{
    // The back pointer is cleared just when it still names this object; if another script object
    // has taken its place, that link stays.
    if (object->m_activable != nullptr && object->m_activable->GetScriptObject() == object)
        object->m_activable->SetScriptObject(nullptr);
    object->ReleaseReferences();
    delete object;
}

// luaL_unref ignores negative references, so NO_REFERENCE needs no test. Resetting both fields
// makes a second call harmless; without it the same registry slot would be freed twice, perhaps
// after another value had moved in.
void CLuaActivable::ReleaseReferences()
{
    luaL_unref(m_state, LUA_REGISTRYINDEX, m_callbackReference);
    luaL_unref(m_state, LUA_REGISTRYINDEX, m_argumentReference);
    m_callbackReference = NO_REFERENCE;
    m_argumentReference = NO_REFERENCE;
}

int CLuaActivable::Dump(lua_State* state, CLuaActivable& object)
{
    lua_newtable(state);
    const CActorActivable* activable = object.m_activable;
    // The empty table has no "ActivableType", and Restore reads that absence as an object without
    // activable.
    if (activable == nullptr)
        return 1;
    const Math::LocalVector3& position = activable->GetPosition();
    const float positionValues[] = {position.x, position.y, position.z};
    for (int i = 0; i < 3; ++i)
        ScriptDumpFields::SetNumber(state, POSITION_FIELDS[i], positionValues[i]);
    const Math::Quaternion& orientation = activable->GetOrientation();
    const float orientationValues[] = {orientation.x, orientation.y, orientation.z, orientation.w};
    for (int i = 0; i < 4; ++i)
        ScriptDumpFields::SetNumber(state, ORIENTATION_FIELDS[i], orientationValues[i]);
    const Math::LocalVector3& operating = activable->GetOperatingOffset();
    const float operatingValues[] = {operating.x, operating.y, operating.z};
    for (int i = 0; i < 3; ++i)
        ScriptDumpFields::SetNumber(state, OPERATING_FIELDS[i], operatingValues[i]);
    ScriptDumpFields::SetNumber(state, "ActivableState", static_cast<std::int32_t>(activable->GetState()));
    ScriptDumpFields::SetNumber(state, "Guid", activable->GetGuid());
    ScriptDumpFields::SetNumber(state, "ActivationTime", activable->GetActivationTime());
    ScriptDumpFields::SetBoolean(state, "ActivableOnce", activable->IsOnce());
    ScriptDumpFields::SetBoolean(state, "FreeOpening", activable->IsFreeOpening());
    ScriptDumpFields::SetNumber(state, "ActivableType", static_cast<std::int32_t>(activable->GetType()));
    ScriptDumpFields::SetBoolean(state, "CanUse", activable->CanUse());
    ScriptDumpFields::SetReferenced(state, object.m_callbackReference, "AcRefFunc");
    ScriptDumpFields::SetReferenced(state, object.m_argumentReference, "AcRefObject");
    if (const auto* chest = dynamic_cast<const CActorChest*>(activable))
    {
        ScriptDumpFields::SetNumber(state, "ChestMaxBandages", chest->GetMaxBandages());
        ScriptDumpFields::SetNumber(state, "ChestMinBandages", chest->GetMinBandages());
    }
    return 1;
}

int CLuaActivable::Restore(lua_State* state)
{
    ScriptDumpFields::TakeRestoreArguments(state);
    constexpr int old = 1;
    auto* object = new CLuaActivable(state);
    lua_pushstring(state, "ActivableType");
    lua_rawget(state, old);
    const bool typed = !lua_isnil(state, -1);
    lua_pop(state, 1);
    if (typed)
    {
        ActivableInit init;
        init.position = {ScriptDumpFields::FloatOf(state, old, POSITION_FIELDS[0]),
                         ScriptDumpFields::FloatOf(state, old, POSITION_FIELDS[1]),
                         ScriptDumpFields::FloatOf(state, old, POSITION_FIELDS[2])};
        init.orientation = {ScriptDumpFields::FloatOf(state, old, ORIENTATION_FIELDS[0]),
                            ScriptDumpFields::FloatOf(state, old, ORIENTATION_FIELDS[1]),
                            ScriptDumpFields::FloatOf(state, old, ORIENTATION_FIELDS[2]),
                            ScriptDumpFields::FloatOf(state, old, ORIENTATION_FIELDS[3])};
        init.operatingOffset = {ScriptDumpFields::FloatOf(state, old, OPERATING_FIELDS[0]),
                                ScriptDumpFields::FloatOf(state, old, OPERATING_FIELDS[1]),
                                ScriptDumpFields::FloatOf(state, old, OPERATING_FIELDS[2])};
        init.guid = static_cast<std::uint32_t>(ScriptDumpFields::IntegerOf(state, old, "Guid"));
        init.activationTime = ScriptDumpFields::FloatOf(state, old, "ActivationTime");
        init.once = ScriptDumpFields::BooleanOf(state, old, "ActivableOnce");
        init.freeOpening = ScriptDumpFields::BooleanOf(state, old, "FreeOpening");
        init.type = static_cast<ActivableType>(ScriptDumpFields::IntegerOf(state, old, "ActivableType"));
        init.initialState = static_cast<ActivableState>(ScriptDumpFields::IntegerOf(state, old, "ActivableState"));
        const bool canUse = ScriptDumpFields::BooleanOf(state, old, "CanUse");
        std::uint32_t maxBandages = 0;
        std::uint32_t minBandages = 0;
        // Dump writes the two bounds for a chest alone; for other types they stay 0.
        if (init.type == ActivableType::Chest)
        {
            maxBandages = static_cast<std::uint32_t>(ScriptDumpFields::IntegerOf(state, old, "ChestMaxBandages"));
            minBandages = static_cast<std::uint32_t>(ScriptDumpFields::IntegerOf(state, old, "ChestMinBandages"));
        }
        // Both references are taken before the activable exists, so a state change finds the
        // callback in place from the start. They are kept even when no activable comes of it, and
        // Destroy frees them.
        object->m_callbackReference = ScriptDumpFields::ReferenceOf(state, old, "AcRefFunc");
        object->m_argumentReference = ScriptDumpFields::ReferenceOf(state, old, "AcRefObject");
        object->CreateActivable(init, canUse, maxBandages, minBandages);
    }
    // Cuts the stack back to the two arguments, old and new, before the object is pushed.
    lua_settop(state, 2);
    return push(state, object, false);
}

void CLuaActivable::CallActivationCallback()
{
    CLuaManager* manager = GetLuaManager();
    if (manager == nullptr || manager->GetState() == nullptr || m_callbackReference < 0)
        return;
    const std::int32_t callback = m_callbackReference;
    const std::int32_t argument = m_argumentReference;
    std::string error;
    // The callback may drop this object and collect it: nothing of it is read once the call has started.
    const bool ran = RunProtected(manager->GetState(),
                                  [callback, argument](lua_State* L)
                                  {
                                      lua_rawgeti(L, LUA_REGISTRYINDEX, callback);
                                      int arguments = 0;
                                      // luaL_ref gives the negative LUA_REFNIL for nil, so a nil
                                      // argument leads to a call with no arguments, just like one
                                      // never given.
                                      if (argument >= 0)
                                      {
                                          lua_rawgeti(L, LUA_REGISTRYINDEX, argument);
                                          arguments = 1;
                                      }
                                      // A raising callback is caught here and leaves one message
                                      // on the stack, which the pop removes. The outer
                                      // RunProtected covers errors raised around this call.
                                      if (lua_pcall(L, arguments, 0, 0) != 0)
                                      {
                                          LuaLog("Activation callback error: %s\n", LuaErrorText(L));
                                          lua_pop(L, 1);
                                      }
                                  },
                                  &error);
    if (!ran)
        LuaLog("Activation callback error: %s\n", error.c_str());
}

void CLuaActivable::OnActivation(CActorActivable& activable)
{
    (void)activable;
    CallActivationCallback();
}

// The references stay, so the script object remains valid and Destroy frees them later.
void CLuaActivable::OnActivableGone()
{
    m_activable = nullptr;
}

int CLuaActivable::GetState(lua_State* state)
{
    if (m_activable == nullptr)
        return 0;
    lua_pushnumber(state, static_cast<std::int32_t>(m_activable->GetState()));
    return 1;
}

// Any value below 3 passes, negative ones too.
int CLuaActivable::SetState(lua_State* state)
{
    if (m_activable == nullptr || lua_gettop(state) != 2 || !lua_isnumber(state, 2))
        return 0;
    // Rounding comes before the limit: 2.4 becomes 2 and is set, 2.6 becomes 3 and is ignored.
    const std::int32_t value = ScriptNumbers::ToNearestInteger(state, 2);
    if (value < 3)
        m_activable->SetState(static_cast<ActivableState>(value));
    return 0;
}

int CLuaActivable::GetUser(lua_State* state)
{
    if (m_activable == nullptr)
        return 0;
    CLuaUnit::PushUnitObject(state, m_activable->GetUser());
    return 1;
}

// The old callback goes first, whatever the arguments are, so a call without arguments just
// switches the callback off.
int CLuaActivable::SetActivationCallback(lua_State* state)
{
    ReleaseReferences();
    // luaL_ref pops the top value. With object, function and argument the count is 3; taking the
    // argument leaves 2, and the function is then on top for the next test. With a function alone,
    // this step is skipped.
    if (lua_gettop(state) == 3)
        m_argumentReference = luaL_ref(state, LUA_REGISTRYINDEX);
    if (lua_gettop(state) == 2 && lua_isfunction(state, 2))
        m_callbackReference = luaL_ref(state, LUA_REGISTRYINDEX);
    return 0;
}

// Enabling leaves the outline as it is: the hover or a script switches it on again.
int CLuaActivable::Enable(lua_State* state)
{
    // A real boolean is required: 0, 1 or nil change nothing.
    if (m_activable == nullptr || lua_gettop(state) != 2 || !lua_isboolean(state, 2))
        return 0;
    const bool enabled = lua_toboolean(state, 2) != 0;
    m_activable->SetCanUse(enabled);
    if (!enabled)
        m_activable->ClearHighlight();
    return 0;
}
