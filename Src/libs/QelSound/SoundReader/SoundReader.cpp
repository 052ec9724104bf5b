/*
 * Picks a decoder by a sound's first four bytes, takes it from a pool and hands out its audio
 * through a ring of buffers. MakeMemoryReader and MakeStreamReader attach a source to the reader;
 * GetNextBuffer then runs DecodeNext until a buffer is ready and passes on whole frames. Taking,
 * giving back and emptying all happen under the one pool lock.
 */
#include "QelSound/SoundReader/SoundReader.h"

#include "QelSound/SoundReader/VorbisReader.h"
#include "QelSound/SoundReader/WaveReader.h"
#include "QelSound/StreamFile.h"

#include <cstring>

namespace QelSound
{
Pool::TObjectPool<CWaveReader>& GetWaveReaderPool();
Pool::TObjectPool<CVorbisReader>& GetVorbisReaderPool();

CSoundReader::~CSoundReader()
{
    CSoundReader::Close();
}

// Only an owned source is deleted; a borrowed one is just let go. Setting m_end makes
// GetNextBuffer return false until Reset.
void CSoundReader::Close()
{
    if (m_ownsSource && m_source != nullptr)
        m_source->Delete();
    m_source = nullptr;
    m_ownsSource = false;
    m_end = true;
}

bool CSoundReader::Reset()
{
    m_readPosition = 0;
    m_filled = 0;
    m_end = false;
    m_ready = false;
    m_bufferIndex = 0;
    return m_source != nullptr && m_source->Rewind();
}

bool CSoundReader::OpenStream(FAudioWaveFormatEx& format)
{
    return Open(format);
}

void CSoundReader::SetSource(CStreamFile* source, bool ownsSource)
{
    m_source = source;
    m_ownsSource = ownsSource;
}

void CSoundReader::SetData(const std::uint8_t* data, std::uint32_t size)
{
    m_data = data;
    m_dataSize = size;
}

bool CSoundReader::GetNextBuffer(ReaderBuffer& outBuffer)
{
    outBuffer = {};
    if (m_end)
        return false;
    while (!m_ready && !m_end)
        if (!DecodeNext())
            break;
    // Whole frames only: with 4-byte frames and 4098 bytes filled, 4096 go out and 2 are left
    // over. m_frameBytes must not be 0 here.
    const std::uint32_t handed = m_filled - m_filled % m_frameBytes;
    // At the end an empty buffer still goes out, since it carries endOfStream; before that, a lone
    // partial frame stays in place for the next call.
    if (handed == 0 && !m_end)
    {
        m_ready = false;
        return false;
    }
    outBuffer.data = m_ring[m_bufferIndex];
    outBuffer.bytes = handed;
    outBuffer.endOfStream = m_end;
    m_ready = false;
    if (m_end && m_source != nullptr)
        m_source->Restart();
    // A partial frame waits at the start of the next buffer, which the voice does not hold (at the end it goes).
    const std::uint32_t carry = m_end ? 0 : m_filled - handed;
    const std::uint32_t next = (m_bufferIndex + 1) % RING_BUFFERS;
    if (carry > 0)
        std::memcpy(m_ring[next], m_ring[m_bufferIndex] + handed, carry);
    m_bufferIndex = next;
    m_filled = carry;
    return true;
}

Pool::TObjectPool<CWaveReader>& GetWaveReaderPool()
{
    static Pool::TObjectPool<CWaveReader> pool;
    return pool;
}

Pool::TObjectPool<CVorbisReader>& GetVorbisReaderPool()
{
    static Pool::TObjectPool<CVorbisReader> pool;
    return pool;
}

// The caller must drop its pointer: the pool may hand this reader out again.
void CWaveReader::Release()
{
    MT::CScopeLock lock(GetPoolLock());
    GetWaveReaderPool().GiveBack(this);
}

void CVorbisReader::Release()
{
    MT::CScopeLock lock(GetPoolLock());
    GetVorbisReaderPool().GiveBack(this);
}

CSoundReader* TakeReaderFor(const std::uint8_t* firstBytes, std::size_t count)
{
    if (firstBytes == nullptr || count < 4)
        return nullptr;
    MT::CScopeLock lock(GetPoolLock());
    if (std::memcmp(firstBytes, "RIFF", 4) == 0)
        return GetWaveReaderPool().Take();
    if (std::memcmp(firstBytes, "OggS", 4) == 0)
        return GetVorbisReaderPool().Take();
    return nullptr;
}

CSoundReader* MakeMemoryReader(const std::uint8_t* data, std::uint32_t size)
{
    CSoundReader* reader = TakeReaderFor(data, size);
    if (reader == nullptr)
        return nullptr;
    CStreamFileMemory* stream = nullptr;
    {
        // Locked for this Take alone, as TakeReaderFor and Release lock for themselves.
        MT::CScopeLock lock(GetPoolLock());
        stream = GetMemoryStreamPool().Take(data, size);
    }
    if (stream == nullptr)
    {
        reader->Release();
        return nullptr;
    }
    reader->SetStreaming(true);
    reader->SetSource(stream, true);
    // The reader keeps the pointer without copying the block, so data must outlive it.
    reader->SetData(data, size);
    return reader;
}

CSoundReader* MakeStreamReader(CStreamFile& stream, bool* outStarved)
{
    if (outStarved != nullptr)
        *outStarved = false;
    CSoundReader* reader = stream.CreateReader();
    if (reader == nullptr)
    {
        std::uint8_t magic[4] = {};
        const std::uint32_t got = stream.Read(magic, sizeof(magic));
        reader = TakeReaderFor(magic, got);
        // Starved means the bytes have not arrived yet: 2 read of a 5000-byte stream sets it, 2
        // read of a 2-byte stream does not.
        if (reader == nullptr && got < sizeof(magic) && outStarved != nullptr)
            *outStarved = stream.GetSize() >= sizeof(magic);
    }
    if (reader == nullptr)
        return nullptr;
    reader->SetStreaming(true);
    reader->SetSource(&stream, false);
    reader->SetData(nullptr, stream.GetSize());
    // The format check may have consumed the first 4 bytes, which the decoder needs to see again.
    stream.Rewind();
    return reader;
}

void EmptyReaderPools()
{
    MT::CScopeLock lock(GetPoolLock());
    GetWaveReaderPool().Empty();
    GetVorbisReaderPool().Empty();
}
}
