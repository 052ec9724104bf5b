/*
 * Turns the bytes of an Ogg Vorbis file into interleaved 16-bit PCM with libogg and libvorbis.
 * Feed puts raw bytes into the sync state, which yields pages; pages go into the stream state,
 * which yields packets; packets go through the block into the synthesis state, whose floats
 * DecodeNext converts. Open must succeed first, since it reads the headers that the synthesis
 * state is built from. The same stepping serves the ring buffers and DecodeAll, which only
 * redirects the output.
 */
#include "QelSound/SoundReader/VorbisReader.h"

#include "Common/DebugOutput.h"
#include "QelSound/StreamFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace QelSound
{
CVorbisReader::~CVorbisReader()
{
    Close();
}

void CVorbisReader::Close()
{
    FreeStates();
    m_opened = false;
    CSoundReader::Close();
}

// Each flag is cleared with its state, so Close, the destructor and a failed Open may all end up
// here without freeing twice. The order matters: the synthesis state points into m_info, so block
// and synthesis state go before the info is cleared.
void CVorbisReader::FreeStates()
{
    if (m_dspInit)
    {
        vorbis_block_clear(&m_block);
        vorbis_dsp_clear(&m_dsp);
        m_dspInit = false;
    }
    if (m_streamInit)
    {
        ogg_stream_clear(&m_stream);
        m_streamInit = false;
    }
    if (m_infoInit)
    {
        vorbis_comment_clear(&m_comment);
        vorbis_info_clear(&m_info);
        m_infoInit = false;
    }
    if (m_syncInit)
    {
        ogg_sync_clear(&m_sync);
        m_syncInit = false;
    }
}

// Works in double and tests the limits before the cast, because converting an out-of-range value
// to an integer is undefined. 0.5 gives floor(16383.5 + 0.5) = 16384, and -1.0 gives
// floor(-32766.5) = -32767, so -32768 comes only from values below -1.0 or NaN.
std::int16_t CVorbisReader::ToSample16(float value)
{
    const double scaled = std::floor(static_cast<double>(value) * 32767.0 + 0.5);
    if (!(scaled > -32768.0))  // also NaN
        return -32768;
    if (scaled > 32767.0)
        return 32767;
    return static_cast<std::int16_t>(scaled);
}

// Moves up to FEED_BYTES from the source or the memory block into the sync state. A 40,000-byte
// file comes in as 16,384, 16,384 and 7,232 bytes. The result 0 means either the end of the file
// or a source that has nothing yet; callers tell them apart by m_readPosition.
std::uint32_t CVorbisReader::Feed()
{
    char* region = ogg_sync_buffer(&m_sync, FEED_BYTES);
    if (region == nullptr)
        return 0;
    // The inner min keeps the unsigned subtraction from wrapping should the position lie past the
    // size.
    std::uint32_t count = std::min(m_dataSize - std::min(m_readPosition, m_dataSize), FEED_BYTES);
    if (m_streaming)
        count = m_source != nullptr ? m_source->Read(region, count) : 0;
    else if (m_data != nullptr)
        std::memcpy(region, m_data + m_readPosition, count);
    else
        count = 0;
    m_readPosition += count;
    ogg_sync_wrote(&m_sync, static_cast<long>(count));
    return count;
}

namespace
{
bool Refuse(const char* message)
{
    std::fputs(message, stderr);
    return false;
}
}

// Vorbis starts with three header packets. The first must come out of a single feed; the loops
// then gather the other two, which may share a page or span several, and feed more only when no
// complete page is left.
bool CVorbisReader::ReadHeaders()
{
    Feed();
    if (ogg_sync_pageout(&m_sync, &m_page) != 1)
        return false;
    ogg_stream_init(&m_stream, ogg_page_serialno(&m_page));
    m_streamInit = true;
    if (ogg_stream_pagein(&m_stream, &m_page) < 0)
        return Refuse("Error reading first page of Ogg bitstream data.\n");
    if (ogg_stream_packetout(&m_stream, &m_packet) != 1)
        return Refuse("Error reading initial header packet.\n");
    if (vorbis_synthesis_headerin(&m_info, &m_comment, &m_packet) < 0)
        return Refuse("This Ogg bitstream does not contain Vorbis audio data.\n");
    int headers = 0;
    while (headers < 2)
    {
        while (headers < 2)
        {
            const int pageResult = ogg_sync_pageout(&m_sync, &m_page);
            if (pageResult == 0)
                break;
            if (pageResult < 0)
                continue;
            ogg_stream_pagein(&m_stream, &m_page);
            while (headers < 2)
            {
                const int packetResult = ogg_stream_packetout(&m_stream, &m_packet);
                if (packetResult == 0)
                    break;
                if (packetResult < 0 || vorbis_synthesis_headerin(&m_info, &m_comment, &m_packet) < 0)
                    return Refuse("Corrupt secondary header.  Exiting.\n");
                ++headers;
            }
        }
        // Zero bytes are final here: a source that runs dry in the middle of the headers fails the
        // open just as a truncated file does.
        if (headers < 2 && Feed() == 0)
            return Refuse("End of file before finding all Vorbis headers!\n");
    }
    return true;
}

bool CVorbisReader::Open(FAudioWaveFormatEx& format)
{
    format = {};
    FreeStates();  // a reader is opened once; this only clears what an earlier try left
    m_opened = false;
    m_chunkLimit = FEED_BYTES;
    ogg_sync_init(&m_sync);
    m_syncInit = true;
    vorbis_info_init(&m_info);
    vorbis_comment_init(&m_comment);
    m_infoInit = true;
    // The order of the tests counts: the synthesis state is set up only from complete headers with
    // a positive channel count and rate, and the divisions by channels below rely on that.
    if (!ReadHeaders() || m_info.channels <= 0 || m_info.rate <= 0
        || vorbis_synthesis_init(&m_dsp, &m_info) != 0)
    {
        FreeStates();
        return false;
    }
    vorbis_block_init(&m_dsp, &m_block);
    m_dspInit = true;
    const std::uint32_t channels = static_cast<std::uint32_t>(m_info.channels);
    const std::uint32_t rate =
        static_cast<std::uint32_t>(std::min<long>(m_info.rate, std::numeric_limits<std::int32_t>::max()));
    format.wFormatTag = FAUDIO_FORMAT_PCM;
    format.nChannels = static_cast<std::uint16_t>(channels);
    format.nSamplesPerSec = rate;
    format.nBlockAlign = static_cast<std::uint16_t>(2 * channels);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    // Limits one step so that frames x channels fits m_scratch: stereo allows 8,192 frames, which
    // are 16,384 values or 32,768 bytes.
    m_chunkLimit = FEED_BYTES / channels;
    m_frameBytes = 2 * channels;
    m_opened = true;
    return true;
}

// Pages and packets buffered before the rewind would otherwise be decoded ahead of the first
// sample. The stream state keeps its serial number, so the pages of the same file are accepted
// again, and m_info stays valid.
bool CVorbisReader::Reset()
{
    const bool rewound = CSoundReader::Reset();
    m_lastPageEos = false;
    if (m_syncInit)
        ogg_sync_reset(&m_sync);
    if (m_streamInit)
        ogg_stream_reset(&m_stream);
    if (m_dspInit)
        vorbis_synthesis_restart(&m_dsp);
    return rewound;
}

// One step: hand out decoded samples, else decode a packet, else take in more pages. The header packets met
// again after a Reset do not decode as audio and are skipped.
bool CVorbisReader::DecodeNext()
{
    // Reports the end rather than a dry source, so a loop that waits for m_end stops.
    if (!m_opened)
    {
        m_end = true;
        return true;
    }
    float** pcm = nullptr;
    const int available = vorbis_synthesis_pcmout(&m_dsp, &pcm);
    if (available > 0)
    {
        const std::uint32_t channels = static_cast<std::uint32_t>(m_info.channels);
        std::uint8_t* target = nullptr;
        std::uint32_t room = 0;
        if (m_decodeAllTarget != nullptr)
        {
            target = m_decodeAllTarget + m_filled;
            room = m_decodeAllSize - m_filled;
        }
        else
        {
            target = CurrentBuffer();
            room = CurrentRoom();
        }
        const std::uint32_t frames =
            std::min({static_cast<std::uint32_t>(available), m_chunkLimit, room / (2 * channels)});
        if (frames == 0)
        {
            // Nowhere to put the samples: a full decode-all target ends the decoding; a full ring buffer goes.
            if (m_decodeAllTarget != nullptr)
                m_end = true;
            m_ready = true;
            return true;
        }
        // libvorbis gives one float array per channel, while the voice wants them interleaved: in
        // stereo, the right sample of frame 3 goes to index 3 * 2 + 1 = 7.
        for (std::uint32_t c = 0; c < channels; ++c)
            for (std::uint32_t f = 0; f < frames; ++f)
                m_scratch[f * channels + c] = ToSample16(pcm[c][f]);
        const std::uint32_t bytes = channels * frames * 2;
        std::memcpy(target, m_scratch, bytes);
        m_filled += bytes;
        // A fill below 98,304 bytes leaves more than 32,768 free, so the next step's largest chunk
        // still fits in the 131,072-byte ring buffer.
        if (m_decodeAllTarget == nullptr && m_filled >= READY_BYTES)
            m_ready = true;
        // Only the frames taken are marked as read; the rest come back from the next
        // vorbis_synthesis_pcmout.
        vorbis_synthesis_read(&m_dsp, static_cast<int>(frames));
        return true;
    }
    const int packetResult = ogg_stream_packetout(&m_stream, &m_packet);
    if (packetResult != 0)
    {
        // A gap in the data (-1) or a packet that is not audio is dropped, yet counts as progress,
        // so the caller steps again.
        if (packetResult == 1 && vorbis_synthesis(&m_block, &m_packet) == 0)
            vorbis_synthesis_blockin(&m_dsp, &m_block);
        return true;
    }
    const std::uint32_t fed = Feed();
    bool pageFound = false;
    for (int pageResult = ogg_sync_pageout(&m_sync, &m_page); pageResult != 0;
         pageResult = ogg_sync_pageout(&m_sync, &m_page))
    {
        if (pageResult < 0)
            continue;  // bytes skipped to find the next page
        // A page with another serial number is rejected here and leaves the end-of-stream flag
        // alone.
        if (ogg_stream_pagein(&m_stream, &m_page) == 0)
        {
            m_lastPageEos = ogg_page_eos(&m_page) != 0;
            pageFound = true;
        }
    }
    if (pageFound)
        return true;
    // Reached only when no samples, packets or pages are left, so the last decoded sound is handed
    // out before the end is declared.
    if (m_lastPageEos || m_readPosition >= m_dataSize)
    {
        m_ready = true;
        m_end = true;
        return true;
    }
    return fed > 0;
}

// Points DecodeNext at the caller's buffer until the stream ends, the buffer has no room for
// another frame or no more bytes come. m_filled then holds the bytes written; what lies beyond
// them is left untouched. The target is cleared afterwards so that later steps fill the ring
// again.
void CVorbisReader::DecodeAll(std::uint8_t* buffer, std::uint32_t size)
{
    if (buffer == nullptr)
        return;
    m_decodeAllTarget = buffer;
    m_decodeAllSize = size;
    m_filled = 0;
    while (!m_end)
        if (!DecodeNext())
            break;
    m_decodeAllTarget = nullptr;
    m_decodeAllSize = 0;
}

// In Vorbis a page's granule position counts the sample frames up to its end, so the last positive
// one is the length. The search uses a sync state of its own and leaves the decoding state as it
// was.
std::uint32_t CVorbisReader::GetLength()
{
    if (m_dataSize == 0)
        return 0;
    const bool fromData = (m_ownsSource || !m_streaming) && m_data != nullptr;
    if (!fromData && m_source == nullptr)
        return 0;
    std::uint32_t span = std::min(m_dataSize, FEED_BYTES);
    for (;;)
    {
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        char* region = ogg_sync_buffer(&sync, static_cast<long>(span));
        std::uint32_t got = 0;
        if (region != nullptr)
        {
            if (fromData)
            {
                std::memcpy(region, m_data + (m_dataSize - span), span);
                got = span;
            }
            else
                got = m_source->ReadFromEnd(region, span);
            ogg_sync_wrote(&sync, static_cast<long>(got));
        }
        ogg_int64_t granule = 0;
        ogg_page page;
        // The span usually starts inside a page, so negative results (skipped bytes) are passed
        // over, as is granule -1, which marks a page on which no packet ends.
        for (int result = ogg_sync_pageout(&sync, &page); result != 0; result = ogg_sync_pageout(&sync, &page))
            if (result > 0 && ogg_page_granulepos(&page) > 0)
                granule = ogg_page_granulepos(&page);
        ogg_sync_clear(&sync);
        if (granule > 0)
            return static_cast<std::uint32_t>(std::min<ogg_int64_t>(granule, std::numeric_limits<std::uint32_t>::max()));
        if (region == nullptr || span >= m_dataSize)
            return 0;
        // Doubles in 64 bits so that a large span cannot wrap. A 40,000-byte file is searched over
        // 16,384, 32,768 and then 40,000 bytes, after which the search gives up.
        span = static_cast<std::uint32_t>(std::min<std::uint64_t>(2ull * span, m_dataSize));
    }
}
}
