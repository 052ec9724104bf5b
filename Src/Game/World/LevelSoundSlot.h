#pragma once  // Src/Game/World/LevelSoundSlot.h
#include <cstddef>
#include <string>

class CSoundManager;
class DataSheet_Sound;
namespace Sdk
{
class CSoundTicket;
}

// A level node's named sound: the name, its sound record and a ticket of the sound manager the node was made
// with. The ticket goes back to that manager when the name changes and with the slot. Without a manager, a
// record, or sounds that load, the slot holds no ticket and nothing plays. Main thread.
class CLevelSoundSlot
{
public:
    static constexpr std::size_t NAME_SIZE = 128;
    // Where a name's record is looked for: the sound records, or those and then the activables' sound list.
    enum class Lookup
    {
        SoundRecord,
        SoundRecordOrList,
    };

    explicit CLevelSoundSlot(CSoundManager* sound) : m_sound(sound) {}
    ~CLevelSoundSlot();
    CLevelSoundSlot(const CLevelSoundSlot&) = delete;
    CLevelSoundSlot& operator=(const CLevelSoundSlot&) = delete;

    // Keeps the name (cut to NAME_SIZE - 1), gives the ticket back and clears the record; then a name that is not
    // empty takes its record and, when the record's sounds load, a ticket of it. True when it holds a ticket.
    bool Set(const std::string& name, Lookup lookup);
    const std::string& GetName() const { return m_name; }
    const DataSheet_Sound* GetRecord() const { return m_record; }
    Sdk::CSoundTicket* GetTicket() const { return m_ticket; }
    CSoundManager* GetSoundManager() const { return m_sound; }

private:
    void DestroyTicket();

    CSoundManager* m_sound;
    std::string m_name;
    const DataSheet_Sound* m_record = nullptr;
    Sdk::CSoundTicket* m_ticket = nullptr;
};
