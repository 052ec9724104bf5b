/*
 * Keeps the latest events in a ring and writes each one as a line to the debug output and, when
 * one could be opened, a log file. Constructing a log makes it the current one, which events look
 * up to hand themselves over. Add takes ownership first and formats the line afterwards; events
 * still held are deleted with the log.
 */
#include "Events/CEventLog.h"

#include "Events/CEventInfo.h"
#include "Events/EventSubjects.h"

#include "Common/DebugOutput.h"

#include <cstring>
#include <sys/file.h>
#include <unistd.h>

namespace
{
CEventLog* g_current = nullptr;

std::FILE* OpenLogFile(const std::string& userFolder, const char* fileName)
{
    if (userFolder.empty())
        return nullptr;
    const std::string path = userFolder + fileName;
    if (path.size() >= CEventLog::PATH_LIMIT)
    {
        Common::DebugPrint("CEventLog: the path of %s has %zu characters, at most %zu\n", fileName, path.size(),
                           CEventLog::PATH_LIMIT - 1);
        return nullptr;
    }
    // Opened without truncating, so a log another game holds is not emptied; only once this process holds the
    // exclusive lock is the old content dropped.
    std::FILE* file = std::fopen(path.c_str(), "a+");
    if (file == nullptr)
        return nullptr;
    // The non-blocking lock fails at once instead of waiting, which lets the constructor go on to
    // the second file name. Closing the file releases the lock.
    if (::flock(::fileno(file), LOCK_EX | LOCK_NB) != 0)
    {
        Common::DebugPrint("CEventLog: %s is held by another game\n", path.c_str());
        std::fclose(file);
        return nullptr;
    }
    if (::ftruncate(::fileno(file), 0) != 0)
    {
        Common::DebugPrint("CEventLog: %s cannot be emptied\n", path.c_str());
        std::fclose(file);
        return nullptr;
    }
    std::rewind(file);
    return file;
}
}

CEventLog::CEventLog(const std::string& userFolder)
{
    m_file = OpenLogFile(userFolder, "/Event.log");
    if (m_file == nullptr)
        m_file = OpenLogFile(userFolder, "/Event2.log");
    if (m_file == nullptr && !userFolder.empty())
        Common::DebugPrint("CEventLog: neither Event.log nor Event2.log opens in %s; events go to the debugger only\n",
                           userFolder.c_str());
    g_current = this;
}

CEventLog::~CEventLog()
{
    // A newer log may have become current meanwhile, and it must stay so.
    if (g_current == this)
        g_current = nullptr;
    for (CEventInfo*& event : m_ring)
    {
        delete event;
        event = nullptr;
    }
    if (m_file != nullptr)
        std::fclose(m_file);
}

CEventLog* CEventLog::GetCurrent()
{
    return g_current;
}

void CEventLog::Add(CEventInfo* event)
{
    if (event == nullptr)
        return;
    // Once the ring is full this is the oldest event's slot: with capacity 100, head 0 and count
    // 100 it is slot 0, whose event is deleted before the head moves to 1.
    const std::int32_t slot = (m_head + m_count) % CAPACITY;
    delete m_ring[slot];
    m_ring[slot] = event;
    if (m_count < CAPACITY)
        ++m_count;
    else
        m_head = (m_head + 1) % CAPACITY;

    const IEventBattle* battle = GetEventContext().battle;
    const std::int32_t step = battle != nullptr ? battle->GetEventStepCount() : -1;
    char line[LINE_SIZE];
    int prefix = std::snprintf(line, sizeof(line), "EVENT %s Step %d: ", event->GetTypeName(), step);
    if (prefix < 0)
        prefix = 0;
    // snprintf returns the length it wanted, not what it wrote. The clamp leaves Describe one
    // byte, enough for its terminator.
    if (static_cast<std::size_t>(prefix) >= sizeof(line))
        prefix = static_cast<int>(sizeof(line) - 1);
    event->Describe(line + prefix, static_cast<std::int32_t>(sizeof(line)) - prefix);
    OutputDebugLocked(line);
    OutputDebugLocked("\n");
    if (m_file != nullptr)
    {
        std::fputs(line, m_file);
        std::fputc('\n', m_file);
        // Flushed per line, so the file is current even if the game stops abruptly.
        std::fflush(m_file);
    }
}
