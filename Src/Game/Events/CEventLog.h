#pragma once  // Src/Game/Events/CEventLog.h
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

class CEventInfo;

// The event history: the last 100 events, and one line per event ("EVENT <type name> Step <step>: <text>") to
// the debugger output and to "Event.log" in the user folder ("Event2.log" when that cannot be opened; no file
// when neither can). One per process, owned by the game object; events reach it through GetCurrent. Main thread
// only.
class CEventLog
{
public:
    static constexpr std::int32_t CAPACITY = 100;
    static constexpr std::size_t LINE_SIZE = 2048;
    static constexpr std::size_t PATH_LIMIT = 512;  // characters of the log file's path

    // Takes "Event.log" below userFolder (empty: no file) with an exclusive lock, so no other game writes to it,
    // and empties it; when another game holds it, "Event2.log" the same way. Becomes the current history.
    explicit CEventLog(const std::string& userFolder);
    // Deletes every event held and closes the file.
    ~CEventLog();
    CEventLog(const CEventLog&) = delete;
    CEventLog& operator=(const CEventLog&) = delete;

    // The history events are logged to, or none.
    static CEventLog* GetCurrent();

    // Takes the event (deleting the oldest when 100 are held) and writes its line. The step is the running
    // battle's step count, -1 outside a battle. A null event is ignored.
    void Add(CEventInfo* event);

    std::int32_t Num() const { return m_count; }
    // The i-th held event, oldest first. [Limit: index < Num()]
    const CEventInfo* At(std::int32_t index) const { return m_ring[(m_head + index) % CAPACITY]; }
    std::int32_t GetHead() const { return m_head; }
    bool HasFile() const { return m_file != nullptr; }

private:
    std::array<CEventInfo*, CAPACITY> m_ring{};
    std::int32_t m_head = 0;
    std::int32_t m_count = 0;
    std::FILE* m_file = nullptr;
};
