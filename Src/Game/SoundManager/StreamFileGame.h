#pragma once  // Src/Game/SoundManager/StreamFileGame.h
#include "QelSound/StreamFile.h"

#include "Common/Mutex.h"

#include <cstdint>
#include <vector>

class ISoundLoading;
class ISoundLoadQuery;
struct SoundFileHandle;

namespace Sdk
{
class CSound;
}

// A streamed sound file read in two halves by the loading thread while the sound thread consumes it, with the
// last bytes of the file (for the Ogg reader's length) kept apart. Read, ReadFromEnd and the end's Restart run on
// the sound thread; Poll, Restart and Rewind also on the main thread: one lock guards the marks, the queries and
// the positions, and nothing else is locked while it is held.
class CStreamFileGame : public QelSound::CStreamFile
{
public:
    static constexpr std::uint32_t HALF_SIZE = 0x20000;
    static constexpr std::uint32_t END_SIZE = 65536;  // an Ogg page is at most 65,307 bytes

    CStreamFileGame(Sdk::CSound* sound, std::uint32_t flags, ISoundLoading& loading);
    ~CStreamFileGame() override;

    // Made with the sound library's allocator: New and Delete go through it.
    static CStreamFileGame* New(Sdk::CSound* sound, std::uint32_t flags, ISoundLoading& loading);
    void Delete() override;

    // Posts the open of path (copied by the seam): the first two halves and the file's end.
    bool Open(const char* path) override;
    // Frees the buffers and closes the file. Call only with no read in flight (HasNoReadInFlight).
    bool Close() override;
    std::uint32_t Read(void* destination, std::uint32_t length) override;
    // The last min(length, held) bytes of the file; above END_SIZE one debug line and the cut.
    std::uint32_t ReadFromEnd(void* destination, std::uint32_t length) override;
    // Rewinds the file behind the reads in flight and refills both halves from its start.
    void Restart() override;
    std::uint32_t GetSize() override;
    // Read position 0; marks ready each half without a read in flight.
    bool Rewind() override;
    void PrepareBuffer(std::uint32_t halfSize) override;
    bool Reset();

    // What one Poll saw (main thread).
    struct PollResult
    {
        bool anything = false;
        bool opened = false;  // the open landed with a file
    };
    PollResult Poll();
    // True when no open, read or rewind posted by this file is still in flight.
    bool HasNoReadInFlight();
    void Abandon();

    Sdk::CSound* GetSound() const { return m_sound; }
    std::uint32_t GetFlags() const { return m_flags; }

private:
    using Lock = Common::MT::CScopeLock<Common::CMutex>;
    bool TakeReadyUnsafe(int half);
    bool AnyQueryInFlightUnsafe();
    void ResetUnsafe();
    void ReleaseQuery(ISoundLoadQuery*& query);
    // target: the buffer the query's read writes into, when it is the next buffer (a half buffer outlives its
    // reads by the swap's own wait).
    void RetireUnsafe(ISoundLoadQuery*& query, std::uint8_t* target = nullptr);
    void ReleaseRetired(bool onlyDone);
    void PostHalfReadUnsafe(int half);

    Common::CMutex m_lock;
    ISoundLoading* m_loading;
    SoundFileHandle* m_fileHandle = nullptr;  // written by the open work
    std::uint32_t m_halfSize = HALF_SIZE;
    std::uint8_t* m_buffer = nullptr;
    std::uint32_t m_readPosition = 0;
    int m_currentHalf = 0;
    bool m_halfReady[2] = {false, false};
    std::uint32_t m_fileSize = 0;  // written by the open work
    std::uint8_t* m_endBuffer = nullptr;
    ISoundLoadQuery* m_halfQuery[2] = {nullptr, nullptr};
    ISoundLoadQuery* m_openQuery = nullptr;
    std::uint32_t m_nextHalfSize = 0;
    std::uint8_t* m_nextBuffer = nullptr;
    ISoundLoadQuery* m_nextQuery = nullptr;
    // Queries dropped by a reset whose work may still write into the buffers. A next buffer replaced while such
    // a read still fills it is kept here (owned) and freed once the read is done.
    struct RetiredRead
    {
        ISoundLoadQuery* query = nullptr;
        std::uint8_t* target = nullptr;
        bool ownsTarget = false;
    };
    std::vector<RetiredRead> m_retired;
    Sdk::CSound* m_sound;
    std::uint32_t m_flags;
    bool m_abandoned = false;
    bool m_opened = false;  // the open landed
};
