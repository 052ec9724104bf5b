#pragma once  // Src/libs/QelSound/SoundReader/SoundReader.h
#include <FAudio.h>

#include <cstddef>
#include <cstdint>

namespace QelSound
{
class CStreamFile;

// One buffer of decoded sound for a voice: the bytes of a ring buffer (never empty unless it ends the stream).
struct ReaderBuffer
{
    const std::uint8_t* data = nullptr;
    std::uint32_t bytes = 0;
    bool endOfStream = false;
};

// A decoder of one sound file for one channel. It takes its bytes from a source (a stream file) chunk by chunk
// into a ring of three buffers; the voice holds at most two of them queued, so the one being filled is never
// played. A reader may also decode a whole file from a memory block at once (DecodeAll).
//
// Sound files are untrusted: every count and field read from them is checked, a bad file is refused at Open
// with a log line, and nothing is read or written outside the file's bytes and the given buffers.
// Used by one thread at a time: the main thread at a play, the sound thread after.
class CSoundReader
{
public:
    static constexpr std::uint32_t RING_BUFFERS = 3;
    static constexpr std::uint32_t RING_BUFFER_BYTES = 131072;

    // Back to the reader's pool (under the pool lock).
    virtual void Release() = 0;
    // Deletes the source when the reader owns it; no source; end set.
    virtual void Close();
    // Counters to zero, ring to its first buffer, the source rewound (its result is the answer): the reader
    // decodes again from the first sample. The formats' headers stay read.
    virtual bool Reset();
    // Decodes the whole file from the data block into buffer, writing at most size bytes.
    virtual void DecodeAll(std::uint8_t* buffer, std::uint32_t size) = 0;
    virtual ~CSoundReader();
    // One decoding step into the current ring buffer; false when no byte could be had from the source this
    // time (the source may deliver later), true otherwise.
    virtual bool DecodeNext() = 0;
    // Length in sample frames; 0 when unknown.
    virtual std::uint32_t GetLength() = 0;
    // Reads the file's headers and fills format; false (one log line) when the file cannot be played.
    virtual bool Open(FAudioWaveFormatEx& format) = 0;
    // Open for chunked decoding from the source.
    virtual bool OpenStream(FAudioWaveFormatEx& format);

    // The next buffer for the voice: decodes until the current ring buffer is ready or the stream ends. False
    // when nothing can be handed out now (the stream has ended before, or the source is dry). A buffer that
    // ends the stream restarts the source. Buffers hold whole sample frames.
    bool GetNextBuffer(ReaderBuffer& outBuffer);

    // Decode chunk by chunk from the source (every channel's reader) rather than all at once from data.
    void SetStreaming(bool streaming) { m_streaming = streaming; }
    // The source and whether the reader deletes it at Close.
    void SetSource(CStreamFile* source, bool ownsSource);
    // The file's bytes in memory (decode-all and the memory tail search); size is the file's size either way.
    void SetData(const std::uint8_t* data, std::uint32_t size);

    bool IsEnd() const { return m_end; }
    bool IsOpened() const { return m_opened; }
    bool IsStreaming() const { return m_streaming; }
    bool OwnsSource() const { return m_ownsSource; }
    std::uint32_t GetDataSize() const { return m_dataSize; }
    std::uint32_t GetReadPosition() const { return m_readPosition; }
    CStreamFile* GetSource() const { return m_source; }

protected:
    // The ring buffer being filled and the room left in it.
    std::uint8_t* CurrentBuffer() { return m_ring[m_bufferIndex] + m_filled; }
    std::uint32_t CurrentRoom() const { return RING_BUFFER_BYTES - m_filled; }

    bool m_streaming = false;
    bool m_ownsSource = false;
    bool m_end = false;
    bool m_ready = false;
    bool m_opened = false;
    std::uint32_t m_dataSize = 0;
    const std::uint8_t* m_data = nullptr;
    std::uint32_t m_readPosition = 0;
    std::uint32_t m_filled = 0;
    // Bytes of one sample frame: a buffer handed to the voice holds whole frames, the rest starts the next.
    std::uint32_t m_frameBytes = 1;
    CStreamFile* m_source = nullptr;
    std::uint32_t m_bufferIndex = 0;
    alignas(16) std::uint8_t m_ring[RING_BUFFERS][RING_BUFFER_BYTES];
};

// The reader a file's first bytes ask for: "RIFF" a WAV reader, "OggS" a Vorbis reader; none for anything else
// or fewer than 4 bytes. From the readers' pools (takes the pool lock); null also when a pool cannot grow.
CSoundReader* TakeReaderFor(const std::uint8_t* firstBytes, std::size_t count);

// A streaming reader over a memory block (the reader owns the memory stream file it makes); null as above.
// The reader is not opened yet.
CSoundReader* MakeMemoryReader(const std::uint8_t* data, std::uint32_t size);

// A streaming reader over a stream file (not owned): the stream's own reader, else the one its first four bytes
// ask for; the stream is rewound after the choice. Null when there is none; outStarved then tells that the
// stream holds at least 4 bytes but handed out fewer (its bytes are still on the way: try again later).
CSoundReader* MakeStreamReader(CStreamFile& stream, bool* outStarved = nullptr);

// Empties the reader pools whatever is in use (only when no reader is alive).
void EmptyReaderPools();
}
