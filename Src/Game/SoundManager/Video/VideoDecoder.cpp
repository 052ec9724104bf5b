/*
 * Turns an Ogg file into Theora pictures and 16-bit Vorbis sound on demand. Open reads header
 * packets up to the first data packet and then settles which streams are used; after that the
 * picture and sound calls pull packets through NextPacket independently. Both share one file
 * position: a page read on behalf of one stream is queued in the state of the stream it belongs
 * to, so neither side loses the other's data. m_video and m_sound point into m_streams, so no
 * entry may be erased while they are set.
 */
#include "SoundManager/Video/VideoDecoder.h"

#include "Common/DebugOutput.h"
#include "Platform/Win32/Files.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The codec is unknown until header packets arrive, so the info and comment structures of both are
// set up. The synthesis state and block stay uninitialised until ChooseStreams picks the stream.
CVideoDecoder::Stream::Stream(int serialNumber) : serial(serialNumber)
{
    ogg_stream_init(&state, serialNumber);
    th_info_init(&theoraInfo);
    th_comment_init(&theoraComment);
    vorbis_info_init(&vorbisInfo);
    vorbis_comment_init(&vorbisComment);
}

CVideoDecoder::Stream::~Stream()
{
    // The setup may still be null here, which th_setup_free accepts.
    if (theoraDecoder != nullptr)
        th_decode_free(theoraDecoder);
    th_setup_free(theoraSetup);
    th_comment_clear(&theoraComment);
    th_info_clear(&theoraInfo);
    // Clearing a synthesis state that was never initialised would free garbage pointers. The block
    // goes before the state it was made from, and vorbis_info last, since the state refers to it.
    if (synthesisReady)
    {
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&synthesis);
    }
    vorbis_comment_clear(&vorbisComment);
    vorbis_info_clear(&vorbisInfo);
    ogg_stream_clear(&state);
}

CVideoDecoder::CVideoDecoder()
{
    ogg_sync_init(&m_sync);
}

CVideoDecoder::~CVideoDecoder()
{
    m_video = nullptr;
    m_sound = nullptr;
    m_streams.clear();
    ogg_sync_clear(&m_sync);
    if (m_file != nullptr)
        std::fclose(m_file);
}

// Serves one file per object: streams, end-of-file flag and granule are not reset here, so
// CVideoPlayer makes a new decoder for each video.
bool CVideoDecoder::Open(const std::string& path)
{
    m_path = path;
    m_file = Win32::FileOpen(path, "rb");
    ogg_sync_reset(&m_sync);
    if (m_file == nullptr)
    {
        Common::DebugPrint("Video: cannot open %s\n", path.c_str());
        return false;
    }
    ReadHeaders();
    ChooseStreams();
    return true;
}

// The page points into m_sync's buffer and is valid only until the next call, so callers pass it
// to ogg_stream_pagein, which copies it, before asking for another.
bool CVideoDecoder::NextPage(ogg_page& outPage)
{
    for (;;)
    {
        const int result = ogg_sync_pageout(&m_sync, &outPage);
        if (result == 1)
            return true;
        if (result < 0)
            continue;  // bytes skipped to the next page start
        // Tested only after ogg_sync_pageout finds no complete page, so pages already buffered are
        // still delivered once the file has ended.
        if (m_fileEnded || m_file == nullptr)
            return false;
        char* buffer = ogg_sync_buffer(&m_sync, READ_BYTES);
        if (buffer == nullptr)
            return false;
        const std::size_t got = std::fread(buffer, 1, READ_BYTES, m_file);
        ogg_sync_wrote(&m_sync, static_cast<long>(got));
        // A short read marks the end: a file of 100,000 bytes gives 65,536 and then 34,464. A read
        // error ends the file in the same way.
        if (got < READ_BYTES)
            m_fileEnded = true;
    }
}

// Hands out the kept packet first, then queued ones, and reads pages only when the stream has none
// complete. The packet's bytes are borrowed, so the caller must use them before the next call for
// this stream.
bool CVideoDecoder::NextPacket(Stream& stream, ogg_packet& outPacket)
{
    if (stream.hasPending)
    {
        stream.hasPending = false;
        outPacket = stream.pending;
        return true;
    }
    for (;;)
    {
        const int result = ogg_stream_packetout(&stream.state, &outPacket);
        if (result == 1)
            return true;
        if (result < 0)
            continue;  // a gap in the stream: the next packet after it
        ogg_page page;
        if (!NextPage(page))
            return false;
        // The page may belong to another stream; it is queued there and the loop tries this stream
        // again. Pages of unused streams are dropped, or they would pile up in memory.
        const auto found = m_streams.find(ogg_page_serialno(&page));
        if (found == m_streams.end() || !found->second.acceptPages)
            continue;
        ogg_stream_pagein(&found->second.state, &page);
    }
}

// The packet has already left libogg's queue and its bytes lie in a buffer that later pages
// overwrite, so they are copied and the kept packet is pointed at the copy.
void CVideoDecoder::KeepPending(Stream& stream, const ogg_packet& packet)
{
    stream.pendingBytes.assign(packet.packet, packet.packet + std::max<long>(packet.bytes, 0));
    stream.pending = packet;
    stream.pending.packet = stream.pendingBytes.data();
    stream.hasPending = true;
}

// Tries Theora until the stream is known to be Vorbis, then Vorbis. For a Vorbis stream, packets 1
// to 3 raise vorbisHeaders to 3; packet 4 is refused as a header, is kept as pending and ends the
// header reading.
bool CVideoDecoder::TakeHeaderPacket(Stream& stream, ogg_packet& packet)
{
    if (stream.kind != Kind::Vorbis)
    {
        const int theora = th_decode_headerin(&stream.theoraInfo, &stream.theoraComment, &stream.theoraSetup, &packet);
        if (theora > 0)
        {
            stream.kind = Kind::Theora;
            ++stream.theoraHeaders;
            return true;
        }
        if (theora != TH_ENOTFORMAT || stream.kind == Kind::Theora)
        {
            // The stream's first data packet (0) or a broken header; the data packet is decoded first later.
            if (theora == 0)
                KeepPending(stream, packet);
            return false;
        }
    }
    const int vorbis = vorbis_synthesis_headerin(&stream.vorbisInfo, &stream.vorbisComment, &packet);
    if (vorbis == 0)
    {
        stream.kind = Kind::Vorbis;
        ++stream.vorbisHeaders;
        return true;
    }
    // In a known Vorbis stream a refused packet is taken as the first sound packet. If it was a
    // damaged header instead, vorbisHeaders stays below 3 and ChooseStreams rejects the stream.
    if (stream.kind == Kind::Vorbis)
    {
        KeepPending(stream, packet);
        return false;
    }
    return true;
}

namespace
{
// A stream's first page holds its identification header alone: Theora's starts with 0x80 "theora", Vorbis's with
// 0x01 "vorbis". Streams of other kinds are never decoded, so they get no stream state.
bool BeginsTheoraOrVorbis(const ogg_page& page)
{
    static constexpr unsigned char THEORA[] = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
    static constexpr unsigned char VORBIS[] = {0x01, 'v', 'o', 'r', 'b', 'i', 's'};
    // Both signatures are 7 bytes long, so this one length check covers both comparisons.
    if (page.body_len < static_cast<long>(sizeof(THEORA)))
        return false;
    return std::memcmp(page.body, THEORA, sizeof(THEORA)) == 0 || std::memcmp(page.body, VORBIS, sizeof(VORBIS)) == 0;
}
}

// Stops at the first packet that is not a header, in whichever stream it comes. Packets behind it
// on the same page stay queued in the stream state, where NextPacket finds them.
void CVideoDecoder::ReadHeaders()
{
    ogg_page page;
    std::uint32_t pages = 0;
    while (NextPage(page))
    {
        // Counts pages of every kind, including those of streams that are not kept; page 257 gives
        // up.
        if (++pages > MAX_HEADER_PAGES)
        {
            Common::DebugPrint("Video: %s: no picture or sound data within the first %u pages, not played\n",
                               m_path.c_str(), MAX_HEADER_PAGES);
            m_streams.clear();
            return;
        }
        const int serial = ogg_page_serialno(&page);
        // Only a beginning-of-stream page can add a stream, and a serial number already present
        // keeps its first entry.
        if (ogg_page_bos(&page) != 0 && BeginsTheoraOrVorbis(page) && m_streams.find(serial) == m_streams.end())
            m_streams.try_emplace(serial, serial);
        const auto found = m_streams.find(serial);
        if (found == m_streams.end())
            continue;
        Stream& stream = found->second;
        if (ogg_stream_pagein(&stream.state, &page) != 0)
            continue;
        ogg_packet packet;
        for (;;)
        {
            const int result = ogg_stream_packetout(&stream.state, &packet);
            if (result == 0)
                break;
            if (result < 0)
                continue;
            if (!TakeHeaderPacket(stream, packet))
                return;
        }
    }
}

// Takes the first usable stream of each codec in ascending serial number. With Vorbis 5, Theora 9
// and Theora 12, streams 5 and 9 are chosen and 12 stops accepting pages. A rejected Theora stream
// falls through to the Vorbis test, which closes it, and a later one can still be chosen.
void CVideoDecoder::ChooseStreams()
{
    for (auto& [serial, stream] : m_streams)
    {
        if (m_video == nullptr && stream.kind == Kind::Theora)
        {
            if (stream.theoraHeaders < 3 || stream.theoraSetup == nullptr)
            {
                Common::DebugPrint("Video: %s: Theora stream %d has incomplete headers, not played\n",
                                   m_path.c_str(), serial);
            }
            else if (stream.theoraInfo.frame_width > MAX_FRAME_SIDE || stream.theoraInfo.frame_height > MAX_FRAME_SIDE)
            {
                Common::DebugPrint("Video: %s: Theora stream %d of %u x %u is too large, not played\n",
                                   m_path.c_str(), serial, stream.theoraInfo.frame_width,
                                   stream.theoraInfo.frame_height);
            }
            else
            {
                stream.theoraDecoder = th_decode_alloc(&stream.theoraInfo, stream.theoraSetup);
                if (stream.theoraDecoder != nullptr)
                {
                    m_video = &stream;
                    continue;
                }
                Common::DebugPrint("Video: %s: Theora stream %d cannot be decoded\n", m_path.c_str(), serial);
            }
        }
        if (m_sound != nullptr || stream.kind != Kind::Vorbis || stream.vorbisHeaders < 3)
        {
            stream.acceptPages = false;
            continue;
        }
        if (vorbis_synthesis_init(&stream.synthesis, &stream.vorbisInfo) != 0)
        {
            Common::DebugPrint("Video: %s: Vorbis stream %d cannot be decoded\n", m_path.c_str(), serial);
            stream.acceptPages = false;
            continue;
        }
        vorbis_block_init(&stream.synthesis, &stream.block);
        // Set only after both initialisations, as the destructor relies on it to clear them.
        stream.synthesisReady = true;
        m_sound = &stream;
    }
    if (m_video == nullptr)
    {
        // Keep its pages from piling up in a stream nobody reads.
        for (auto& entry : m_streams)
            if (&entry.second != m_sound)
                entry.second.acceptPages = false;
    }
}

std::uint32_t CVideoDecoder::GetFrameWidth() const
{
    return m_video != nullptr ? m_video->theoraInfo.frame_width : 0;
}

std::uint32_t CVideoDecoder::GetFrameHeight() const
{
    return m_video != nullptr ? m_video->theoraInfo.frame_height : 0;
}

int CVideoDecoder::GetSoundChannels() const
{
    return m_sound != nullptr ? m_sound->vorbisInfo.channels : 0;
}

long CVideoDecoder::GetSoundRate() const
{
    return m_sound != nullptr ? m_sound->vorbisInfo.rate : 0;
}

// True means that a packet was used up, not that a picture came out: a damaged one returns true
// with m_pictureReady false, and the caller goes on to the next.
bool CVideoDecoder::DecodeNextPicture()
{
    m_pictureReady = false;
    if (m_video == nullptr)
        return false;
    ogg_packet packet;
    if (!NextPacket(*m_video, packet))
        return false;
    // Decoding works on a copy, so a failed packet or a negative position leaves the last good
    // time in place. TH_DUPFRAME repeats the previous picture but still moves the time on.
    ogg_int64_t granule = m_granule;
    const int result = th_decode_packetin(m_video->theoraDecoder, &packet, &granule);
    if (result == 0 || result == TH_DUPFRAME)
    {
        if (granule >= 0)
            m_granule = granule;
        m_pictureDecoded = true;
        m_pictureReady = true;
    }
    return true;
}

double CVideoDecoder::GetPictureTime() const
{
    if (m_video == nullptr || !m_pictureDecoded)
        return 0.0;
    // th_granule_time gives -1 for an invalid position, which becomes 0 here.
    return std::max(th_granule_time(m_video->theoraDecoder, m_granule), 0.0);
}

// The planes belong to the decoder and hold only until the next packet is decoded or the decoder
// is freed.
bool CVideoDecoder::GetPicture(th_ycbcr_buffer& outPlanes)
{
    if (m_video == nullptr || !m_pictureReady)
        return false;
    return th_decode_ycbcr_out(m_video->theoraDecoder, outPlanes) == 0;
}

std::uint32_t CVideoDecoder::DecodeSound(std::span<std::int16_t> out, std::uint32_t minValues, bool& outEnd)
{
    outEnd = false;
    if (m_sound == nullptr)
    {
        outEnd = true;
        return 0;
    }
    const std::size_t channels = static_cast<std::size_t>(std::max(m_sound->vorbisInfo.channels, 1));
    std::size_t written = 0;
    for (;;)
    {
        float** pcm = nullptr;
        const int ready = vorbis_synthesis_pcmout(&m_sound->synthesis, &pcm);
        if (ready > 0)
        {
            // Only whole sample frames are counted. With 2 channels, 4,096 values of room and
            // 3,000 written, 548 frames fit; of 1,024 ready ones, 476 stay in synthesis.
            const std::size_t fit = std::min<std::size_t>(static_cast<std::size_t>(ready),
                                                          (out.size() - written) / channels);
            for (std::size_t i = 0; i < fit; ++i)
                for (std::size_t c = 0; c < channels; ++c)
                {
                    // Rounds to the nearest step: 0.5 gives 16384. Decoded samples can exceed 1.0,
                    // and 1.2 would give 39320, so the clamp must come before the narrowing cast.
                    const double value = std::floor(static_cast<double>(pcm[c][i]) * 32767.0 + 0.5);
                    out[written++] = static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
                }
            vorbis_synthesis_read(&m_sound->synthesis, static_cast<int>(fit));
            if (fit < static_cast<std::size_t>(ready))
                break;  // the buffer is full; the rest waits
            continue;
        }
        // Reached only when synthesis is empty, so the result can exceed minValues by the rest of
        // a decoded block.
        if (written >= minValues)
            break;
        ogg_packet packet;
        if (!NextPacket(*m_sound, packet))
        {
            // Values written before the end are still returned, so the end flag can come with
            // sound.
            outEnd = true;
            break;
        }
        if (vorbis_synthesis(&m_sound->block, &packet) == 0)
            vorbis_synthesis_blockin(&m_sound->synthesis, &m_sound->block);
    }
    return static_cast<std::uint32_t>(written);
}

std::vector<CVideoDecoder::Kind> CVideoDecoder::GetStreamKinds() const
{
    std::vector<Kind> kinds;
    for (const auto& entry : m_streams)
        kinds.push_back(entry.second.kind);
    return kinds;
}
