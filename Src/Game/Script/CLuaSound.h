#pragma once  // Src/Game/Script/CLuaSound.h
#include "Script/Luna.h"

#include "Common/Math/LocalVector3.h"

#include <string>

class CSoundManager;
class DataSheet_Sound;
namespace Sdk
{
class CSoundTicket;
}

// The script class "Sound": a sound record placed at a point, played and stopped by scripts, through the sound
// manager of the script services (none: a sound never loads). The ticket is the manager's, destroyed with the
// object; the script manager goes before the sound manager. Main thread only.
class CLuaSound final : public Luna<CLuaSound, LunaBase>
{
public:
    static const char className[];
    static const LunaMethodEntry<CLuaSound> methods[];

    explicit CLuaSound(bool started) : m_started(started) {}

    // The constructor global "Sound"(name [, x, y, z]): loaded at the point when exactly four arguments are given
    // and the last three are numbers, else at the origin. Logs "Bad arguments, cannot create sound. Need 1
    // string.\n" when the first is not a name; the object is returned in every case.
    static int Construct(lua_State* state);
    // The record of the name (a sound record, else an entry of the activables' sound list) prepared and its ticket
    // made; played at once when the object is started. Logs "Unable to retrieve datasheet sound %s.\n" or "Error
    // loading sound from datasheet %s.\n" and stays unloaded otherwise.
    void Load(const char* name, const Math::LocalVector3& position);

    // __gc: the ticket destroyed, then deleted.
    static void Destroy(CLuaSound* sound);
    // "SoundDataSheet" (the record's name, empty without one), "PosX", "PosY", "PosZ", "Started". Returns 1.
    static int Dump(lua_State* state, CLuaSound& sound);
    // Sound_UnPersist(old, new): loaded again with the saved name, point and started flag, into new.
    static int Restore(lua_State* state);

    int Play(lua_State* state);
    int Stop(lua_State* state);

    bool IsStarted() const { return m_started; }
    Sdk::CSoundTicket* GetTicket() const { return m_ticket; }
    const Math::LocalVector3& GetPosition() const { return m_position; }

private:
    bool m_started = false;
    const DataSheet_Sound* m_record = nullptr;
    std::string m_recordName;
    Sdk::CSoundTicket* m_ticket = nullptr;
    CSoundManager* m_maker = nullptr;  // the manager that made the ticket
    Math::LocalVector3 m_position{};
};
