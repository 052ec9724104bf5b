/*
 * Streams a sound file through a buffer of two halves: Read copies from one half while the loading
 * service refills the other. Open allocates the buffers and posts the first read; Poll sees it
 * land and marks both halves ready, and only then does Read deliver data. PrepareBuffer posts a
 * read into a replacement buffer of another size, which Read or a reset swaps in once nothing is
 * in flight. A query dropped before it is done moves to m_retired, since its work may still write
 * into a buffer. The methods ending in Unsafe expect m_lock to be held by the caller.
 */
#include "SoundManager/StreamFileGame.h"

#include "SoundManager/SoundLoading.h"

#include "Common/DebugOutput.h"
#include "QelSound/Tool/MemSystem.h"

#include <algorithm>
#include <cstring>

namespace
{
const QelSound::Mem::SourceRecord STREAM_SOURCE{__FILE__, "CStreamFileGame", __LINE__};

bool IsDone(ISoundLoadQuery* query)
{
    // A null query is not done: callers that take null as nothing pending must test for it
    // themselves.
    return query != nullptr && query->GetStatus() >= SoundLoading::STATUS_DONE;
}

// Zeroed: what a read past the end of the file leaves is never uninitialised memory.
std::uint8_t* AllocateBytes(std::uint32_t size)
{
    auto* bytes = static_cast<std::uint8_t*>(QelSound::Mem::Allocate(size, STREAM_SOURCE));
    if (bytes != nullptr)
        std::memset(bytes, 0, size);
    return bytes;
}
}

CStreamFileGame::CStreamFileGame(Sdk::CSound* sound, std::uint32_t flags, ISoundLoading& loading)
    : m_loading(&loading), m_sound(sound), m_flags(flags)
{
}

CStreamFileGame::~CStreamFileGame()
{
    Close();
}

CStreamFileGame* CStreamFileGame::New(Sdk::CSound* sound, std::uint32_t flags, ISoundLoading& loading)
{
    return QelSound::Mem::New<CStreamFileGame>({__FILE__, "CSoundManager::GetSound", __LINE__}, sound, flags,
                                               loading);
}

void CStreamFileGame::Delete()
{
    QelSound::Mem::Delete(this, {__FILE__, "CStreamFileGame::Delete", __LINE__});
}

void CStreamFileGame::ReleaseQuery(ISoundLoadQuery*& query)
{
    if (query != nullptr)
        query->Release();
    // Cleared through the reference, so the caller's member cannot be released a second time.
    query = nullptr;
}

void CStreamFileGame::RetireUnsafe(ISoundLoadQuery*& query, std::uint8_t* target)
{
    if (query == nullptr)
        return;
    // A finished query can write no more and is released at once; a running one is kept together
    // with the buffer it fills.
    if (IsDone(query))
        query->Release();
    else
        m_retired.push_back({query, target, false});
    query = nullptr;
}

void CStreamFileGame::ReleaseRetired(bool onlyDone)
{
    // With onlyDone false even running queries are released and their owned buffers freed, which
    // is why Close needs all reads to have ended.
    std::erase_if(m_retired, [onlyDone](RetiredRead& read) {
        if (onlyDone && !IsDone(read.query))
            return false;
        read.query->Release();
        if (read.ownsTarget)
            QelSound::Mem::Free(read.target, STREAM_SOURCE);
        return true;
    });
}

bool CStreamFileGame::Open(const char* path)
{
    // Close takes m_lock itself and has let go of it before it is taken here.
    Close();
    Lock lock(m_lock);
    // Close leaves m_halfSize alone, so a file reopened after a swap keeps the swapped size. At
    // the initial 0x20000 this is 0x40000 bytes.
    m_buffer = AllocateBytes(2 * m_halfSize);
    m_endBuffer = AllocateBytes(END_SIZE);
    m_fileSize = 0;
    m_opened = false;
    if (m_buffer == nullptr || m_endBuffer == nullptr || path == nullptr)
        return false;
    // The open work writes m_fileHandle and m_fileSize through these addresses, so the object must
    // outlive the query. m_opened stays false until Poll sees the query done.
    m_openQuery = m_loading->PostOpen(&m_fileHandle, m_buffer, 2 * m_halfSize, m_endBuffer, END_SIZE, &m_fileSize,
                                      path);
    return m_openQuery != nullptr;
}

bool CStreamFileGame::Close()
{
    Lock lock(m_lock);
    QelSound::Mem::Free(m_buffer, STREAM_SOURCE);
    QelSound::Mem::Free(m_endBuffer, STREAM_SOURCE);
    QelSound::Mem::Free(m_nextBuffer, STREAM_SOURCE);
    m_buffer = m_endBuffer = m_nextBuffer = nullptr;
    m_loading->CloseHandle(m_fileHandle);
    m_fileHandle = nullptr;
    ReleaseRetired(false);
    ReleaseQuery(m_openQuery);
    ReleaseQuery(m_nextQuery);
    ReleaseQuery(m_halfQuery[0]);
    ReleaseQuery(m_halfQuery[1]);
    m_readPosition = 0;
    m_currentHalf = 0;
    m_halfReady[0] = m_halfReady[1] = false;
    m_opened = false;
    return true;
}

bool CStreamFileGame::TakeReadyUnsafe(int half)
{
    if (IsDone(m_halfQuery[half]))
    {
        // A refill that landed counts as ready now: a loop's restart need not wait a frame for Poll.
        ReleaseQuery(m_halfQuery[half]);
        m_halfReady[half] = true;
    }
    return m_halfReady[half];
}

bool CStreamFileGame::AnyQueryInFlightUnsafe()
{
    // Finished reads leave the list first, so whatever remains in it is still running.
    ReleaseRetired(true);
    auto inFlight = [](ISoundLoadQuery* query) { return query != nullptr && !IsDone(query); };
    return !m_retired.empty() || inFlight(m_openQuery) || inFlight(m_nextQuery) || inFlight(m_halfQuery[0]) ||
           inFlight(m_halfQuery[1]);
}

void CStreamFileGame::PostHalfReadUnsafe(int half)
{
    RetireUnsafe(m_halfQuery[half]);
    // The call carries no file offset, so the order of posting decides which part of the file each
    // half receives.
    m_halfQuery[half] = m_loading->PostRead(&m_fileHandle, m_buffer + half * m_halfSize, m_halfSize);
}

std::uint32_t CStreamFileGame::Read(void* destination, std::uint32_t length)
{
    Lock lock(m_lock);
    if (m_abandoned || m_buffer == nullptr || !m_opened || m_fileHandle == nullptr || destination == nullptr)
        return 0;
    auto* out = static_cast<std::uint8_t*>(destination);
    std::uint32_t total = 0;
    // Stops at the first half that is not ready, so the result may be shorter than length. For
    // example, with halves of 0x20000, position 0x1F000 and length 0x3000, it copies 0x1000,
    // changes halves, copies 0x2000 and returns 0x3000.
    while (length > 0 && TakeReadyUnsafe(m_currentHalf))
    {
        const std::uint32_t left = m_halfSize - m_readPosition;
        const std::uint8_t* from = m_buffer + m_currentHalf * m_halfSize + m_readPosition;
        // Strictly less: a request that takes exactly the rest of a half goes on below, so the
        // emptied half is given up at once.
        if (length < left)
        {
            std::memcpy(out, from, length);
            m_readPosition += length;
            return total + length;
        }
        std::memcpy(out, from, left);
        m_readPosition = 0;
        m_halfReady[m_currentHalf] = false;
        // With a replacement waiting, the old halves only drain: the bytes that follow them belong
        // to the read into m_nextBuffer.
        if (m_nextBuffer == nullptr)
            PostHalfReadUnsafe(m_currentHalf);
        m_currentHalf ^= 1;
        total += left;
        length -= left;
        out += left;
    }
    // The old buffer has run dry. It is freed only when no read can still write into it, and the
    // replacement, filled by then, starts with both halves ready. This call still returns short;
    // the next one reads from the new buffer.
    if (length > 0 && m_nextBuffer != nullptr && !AnyQueryInFlightUnsafe())
    {
        QelSound::Mem::Free(m_buffer, STREAM_SOURCE);
        m_buffer = m_nextBuffer;
        m_nextBuffer = nullptr;
        m_halfSize = m_nextHalfSize;
        m_readPosition = 0;
        m_currentHalf = 0;
        m_halfReady[0] = m_halfReady[1] = true;
    }
    return total;
}

std::uint32_t CStreamFileGame::ReadFromEnd(void* destination, std::uint32_t length)
{
    Lock lock(m_lock);
    if (m_endBuffer == nullptr || !m_opened || destination == nullptr)
        return 0;
    if (length > END_SIZE)
    {
        OutputDebugLocked("CStreamFileGame::ReadFromEnd - asking for more data than available, bad encoding of the "
                          "ogg-vorbis file?\n");
        length = END_SIZE;
    }
    // The open read the last min(file size, END_SIZE) bytes into the front of the end buffer.
    const std::uint32_t held = std::min(m_fileSize, END_SIZE);
    const std::uint32_t count = std::min(length, held);
    // The held bytes end at the end of the file: for a file of 1000 bytes and a length of 300, the
    // copy starts at offset 700.
    std::memcpy(destination, m_endBuffer + (held - count), count);
    return count;
}

void CStreamFileGame::ResetUnsafe()
{
    m_readPosition = 0;
    m_currentHalf = 0;
    m_halfReady[0] = m_halfReady[1] = false;
    // Retired rather than released, because a read under way may still write into its half.
    RetireUnsafe(m_halfQuery[0]);
    RetireUnsafe(m_halfQuery[1]);
    if (IsDone(m_openQuery))
        ReleaseQuery(m_openQuery);
    // Both halves stay unmarked after this swap, unlike the one in Read.
    if (m_nextBuffer != nullptr && !AnyQueryInFlightUnsafe())
    {
        ReleaseQuery(m_nextQuery);
        QelSound::Mem::Free(m_buffer, STREAM_SOURCE);
        m_buffer = m_nextBuffer;
        m_nextBuffer = nullptr;
        m_halfSize = m_nextHalfSize;
    }
}

bool CStreamFileGame::Reset()
{
    Lock lock(m_lock);
    ResetUnsafe();
    return true;
}

void CStreamFileGame::Restart()
{
    Lock lock(m_lock);
    // Before the open lands its own read fills both halves from the start.
    if (m_buffer == nullptr || m_openQuery != nullptr || !m_opened)
        return;
    ResetUnsafe();
    // The target is recorded so that PrepareBuffer can tell later that this buffer is still being
    // filled.
    RetireUnsafe(m_nextQuery, m_nextBuffer);
    // Posted ahead of the two half reads, so that they start at the beginning of the file, half 0
    // first. Its query is retired at once: nothing waits for it by name, but it still counts as in
    // flight.
    ISoundLoadQuery* rewind = m_loading->PostRewind(&m_fileHandle);
    RetireUnsafe(rewind);
    PostHalfReadUnsafe(0);
    PostHalfReadUnsafe(1);
}

std::uint32_t CStreamFileGame::GetSize()
{
    Lock lock(m_lock);
    return m_opened ? m_fileSize : 0;
}

bool CStreamFileGame::Rewind()
{
    Lock lock(m_lock);
    m_readPosition = 0;
    for (int half = 0; half < 2; ++half)
    {
        // Only marks change here; no file work is posted. A half still being read keeps its mark
        // until the read is seen to land.
        if (m_halfQuery[half] == nullptr || IsDone(m_halfQuery[half]))
        {
            ReleaseQuery(m_halfQuery[half]);
            m_halfReady[half] = m_opened;
        }
    }
    return true;
}

void CStreamFileGame::PrepareBuffer(std::uint32_t halfSize)
{
    Lock lock(m_lock);
    if (halfSize == 0 || !m_opened || (m_nextQuery != nullptr && !IsDone(m_nextQuery)))
        return;  // a replacement still being filled is not freed under its read
    ReleaseQuery(m_nextQuery);
    // A read that a restart retired may still be filling the old buffer: it then goes with that read.
    bool kept = false;
    // The first match hands the buffer to the retired read, and ReleaseRetired frees it with that
    // read. Otherwise it is freed below, so it has one owner either way.
    for (RetiredRead& read : m_retired)
    {
        if (m_nextBuffer != nullptr && read.target == m_nextBuffer && !IsDone(read.query))
        {
            read.ownsTarget = true;
            kept = true;
            break;
        }
    }
    if (!kept)
        QelSound::Mem::Free(m_nextBuffer, STREAM_SOURCE);
    m_nextHalfSize = halfSize;
    m_nextBuffer = AllocateBytes(2 * halfSize);
    if (m_nextBuffer != nullptr)
        m_nextQuery = m_loading->PostRead(&m_fileHandle, m_nextBuffer, 2 * halfSize);
}

CStreamFileGame::PollResult CStreamFileGame::Poll()
{
    PollResult result;
    Lock lock(m_lock);
    for (int half = 0; half < 2; ++half)
    {
        if (IsDone(m_halfQuery[half]))
        {
            m_halfReady[half] = true;
            ReleaseQuery(m_halfQuery[half]);
            result.anything = true;
        }
    }
    if (IsDone(m_openQuery))
    {
        ReleaseQuery(m_openQuery);
        // The handle and the size are looked at only now, when the work that writes them is done.
        // A failed open reports anything without opened.
        m_opened = m_fileHandle != nullptr && m_fileSize > 0;  // a missing file leaves its size 0
        m_halfReady[0] = m_halfReady[1] = m_opened;
        result.opened = m_opened;
        result.anything = true;
    }
    // Only the query goes; the swap is left to Read or ResetUnsafe.
    if (IsDone(m_nextQuery))
    {
        ReleaseQuery(m_nextQuery);
        result.anything = true;
    }
    return result;
}

bool CStreamFileGame::HasNoReadInFlight()
{
    Lock lock(m_lock);
    for (int half = 0; half < 2; ++half)
    {
        // Release and mark belong together, as in Poll: a landed half released without its mark
        // would never be read.
        if (IsDone(m_halfQuery[half]))
        {
            m_halfReady[half] = true;
            ReleaseQuery(m_halfQuery[half]);
        }
    }
    return !AnyQueryInFlightUnsafe();
}

void CStreamFileGame::Abandon()
{
    Lock lock(m_lock);
    // Read returns 0 from now on. The buffers and queries stay until Close, and neither Close nor
    // Open clears the flag.
    m_abandoned = true;
}
