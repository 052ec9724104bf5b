/*
 * Plays datasheet sounds for scripts through the services' sound manager. Construct and Restore
 * make the object first and then hand name and point to Load, which finds the record, prepares it
 * and makes the ticket that Play and Stop work on. Ticket and maker are set together or both null,
 * and that pair is the test for a loaded sound. A failed load still gives the script an object, so
 * Play and Stop must check the pair.
 */
#include "Script/CLuaSound.h"

#include "Script/CLuaManager.h"
#include "Script/ScriptDumpFields.h"
#include "Script/ScriptNumbers.h"

#include "SoundManager/SoundManager.h"

const char CLuaSound::className[] = "Sound";
const LunaMethodEntry<CLuaSound> CLuaSound::methods[] = {
    {"Play", &CLuaSound::Play},
    {"Stop", &CLuaSound::Stop},
    {nullptr, nullptr},
};

namespace
{
CSoundManager* ScriptSoundManager()
{
    const CLuaManager* manager = GetLuaManager();
    return manager != nullptr ? manager->GetServices().soundManager : nullptr;
}

// Dump writes and Restore reads through these keys, in x, y, z order, so the two cannot drift
// apart.
const char* const POSITION_FIELDS[] = {"PosX", "PosY", "PosZ"};
}

int CLuaSound::Construct(lua_State* state)
{
    auto* sound = new CLuaSound(false);
    const int count = lua_gettop(state);
    if (count >= 1 && lua_isstring(state, 1))
    {
        Math::LocalVector3 position{};
        if (count == 4 && lua_isnumber(state, 2) && lua_isnumber(state, 3) && lua_isnumber(state, 4))
            position = {ScriptNumbers::ToFiniteFloat(state, 2), ScriptNumbers::ToFiniteFloat(state, 3),
                        ScriptNumbers::ToFiniteFloat(state, 4)};
        sound->Load(lua_tostring(state, 1), position);
    }
    else
    {
        LuaLog("Bad arguments, cannot create sound. Need 1 string.\n");
    }
    return push(state, sound, true);
}

void CLuaSound::Load(const char* name, const Math::LocalVector3& position)
{
    CSoundManager* manager = ScriptSoundManager();
    const DataSheet_Sound* record = manager != nullptr ? manager->FindSoundSheet(name) : nullptr;
    if (record == nullptr)
    {
        LuaLog("Unable to retrieve datasheet sound %s.\n", name);
        return;
    }
    if (!manager->LoadSound(record))
    {
        LuaLog("Error loading sound from datasheet %s.\n", name);
        return;
    }
    // The old ticket goes only once the new record is ready, so a failed load leaves the earlier
    // sound playable. It goes back to the manager that made it.
    if (m_ticket != nullptr && m_maker != nullptr)
        m_maker->DestroyTicket(m_ticket);
    m_record = record;
    m_recordName = name;
    m_position = position;
    m_ticket = manager->CreateTicketForSheet(record);
    m_maker = m_ticket != nullptr ? manager : nullptr;
    // The flag is already true here when Restore read it so; Construct passes false.
    if (m_started && m_ticket != nullptr)
        manager->PlayAt(m_ticket, m_position);
}

// The class has no destructor that frees the ticket, so a plain delete would leave it with the
// manager.
void CLuaSound::Destroy(CLuaSound* sound)
{
    // The maker is the services' manager, which outlives the script state.
    if (sound->m_ticket != nullptr && sound->m_maker != nullptr)
        sound->m_maker->DestroyTicket(sound->m_ticket);
    delete sound;
}

int CLuaSound::Dump(lua_State* state, CLuaSound& sound)
{
    lua_newtable(state);
    lua_pushstring(state, sound.m_record != nullptr ? sound.m_recordName.c_str() : "");
    lua_setfield(state, -2, "SoundDataSheet");
    const float position[] = {sound.m_position.x, sound.m_position.y, sound.m_position.z};
    for (std::size_t i = 0; i < 3; ++i)
        ScriptDumpFields::SetNumber(state, POSITION_FIELDS[i], position[i]);
    ScriptDumpFields::SetBoolean(state, "Started", sound.m_started);
    return 1;
}

int CLuaSound::Restore(lua_State* state)
{
    ScriptDumpFields::TakeRestoreArguments(state);
    constexpr int old = 1;
    const std::string name = ScriptDumpFields::StringOf(state, old, "SoundDataSheet");
    // The flag goes in before Load, which reads it to decide whether to play at once.
    auto* sound = new CLuaSound(ScriptDumpFields::BooleanOf(state, old, "Started"));
    sound->Load(name.c_str(), {ScriptDumpFields::FloatOf(state, old, POSITION_FIELDS[0]),
                               ScriptDumpFields::FloatOf(state, old, POSITION_FIELDS[1]),
                               ScriptDumpFields::FloatOf(state, old, POSITION_FIELDS[2])});
    lua_settop(state, 2);
    return push(state, sound, false);
}

int CLuaSound::Play(lua_State* state)
{
    if (m_ticket == nullptr || m_maker == nullptr)
    {
        LuaLog("Trying to play non loaded sound.\n");
        return 0;
    }
    // Slot 1 is the object, so a point makes four: s:Play(1, 2, 3) moves the sound, while s:Play()
    // uses the point it has. The new point is kept and saved by Dump.
    if (lua_gettop(state) == 4 && lua_isnumber(state, 2) && lua_isnumber(state, 3) && lua_isnumber(state, 4))
        m_position = {ScriptNumbers::ToFiniteFloat(state, 2), ScriptNumbers::ToFiniteFloat(state, 3),
                      ScriptNumbers::ToFiniteFloat(state, 4)};
    m_started = true;
    m_maker->PlayAt(m_ticket, m_position);
    return 0;
}

int CLuaSound::Stop(lua_State* state)
{
    if (m_ticket == nullptr || m_maker == nullptr)
        return 0;
    // A boolean chooses at once (true) or by each instance's fade (false); anything else fades.
    const bool immediate = lua_gettop(state) >= 2 && lua_isboolean(state, 2) && lua_toboolean(state, 2) != 0;
    m_maker->StopTicket(m_ticket, immediate);
    m_started = false;
    return 0;
}
