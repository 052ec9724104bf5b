#pragma once  // Src/Game/SoundManager/Video/VideoDecoder.h
#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <vector>

// The decoder context of one playing video: the Ogg file read in 65,536-byte pieces, its logical streams by
// serial number, and the chosen Theora picture stream and Vorbis sound stream.
//
// Video files are untrusted: only streams that begin with a Theora or a Vorbis identification header are kept;
// a Theora stream is chosen only when its three headers passed and its frame is at most 4,096 on each side, a
// Vorbis stream only when its three headers passed; a damaged packet is skipped, and nothing is read outside what
// libogg hands out. A file whose headers take more than MAX_HEADER_PAGES pages plays nothing. Not locked: the
// player holds its lock around every call.
class CVideoDecoder
{
public:
    static constexpr std::uint32_t READ_BYTES = 65536;
    static constexpr std::uint32_t MAX_FRAME_SIDE = 4096;
    // Pages read before the first data packet. A Theora and a Vorbis stream need six or so (one page for each
    // identification header, one or two for each stream's comment and setup headers); the bound leaves room for
    // long comments and streams of other kinds, and keeps a hostile file to at most 16 MiB read on the main
    // thread.
    static constexpr std::uint32_t MAX_HEADER_PAGES = 256;

    enum class Kind
    {
        Vorbis = 0,
        Theora = 1,
        Undecided = 2,
    };

    CVideoDecoder();
    ~CVideoDecoder();
    CVideoDecoder(const CVideoDecoder&) = delete;
    CVideoDecoder& operator=(const CVideoDecoder&) = delete;

    // Opens the file through the path resolver, reads the headers and chooses the streams. False (one log line)
    // when the file does not open; a file without usable streams, or whose headers pass MAX_HEADER_PAGES (one log
    // line), opens with none chosen.
    bool Open(const std::string& path);

    bool HasVideo() const { return m_video != nullptr; }
    bool HasSound() const { return m_sound != nullptr; }
    // The chosen Theora stream's frame size; 0 without one.
    std::uint32_t GetFrameWidth() const;
    std::uint32_t GetFrameHeight() const;
    // The chosen Vorbis stream's channels and rate; 0 without one.
    int GetSoundChannels() const;
    long GetSoundRate() const;

    // Decodes the next picture packet. False when the picture stream has none left (or there is no stream).
    bool DecodeNextPicture();
    // The end time in seconds of the last decoded picture; 0 before the first.
    double GetPictureTime() const;
    // The last decoded picture's planes. False when none is ready.
    bool GetPicture(th_ycbcr_buffer& outPlanes);

    // Decodes sound into out as interleaved 16-bit values: it asks for packets until at least minValues are
    // written, and writes only whole sample frames that fit (the rest waits in synthesis for the next call).
    // outEnd is set when the sound stream has no packet left. Returns the values written.
    std::uint32_t DecodeSound(std::span<std::int16_t> out, std::uint32_t minValues, bool& outEnd);

    // The kinds of the streams kept (Theora and Vorbis ones) in ascending serial number, as the header reading
    // found them (for tests and the tool).
    std::vector<Kind> GetStreamKinds() const;

private:
    struct Stream
    {
        explicit Stream(int serial);
        ~Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;

        int serial = 0;
        ogg_stream_state state;
        Kind kind = Kind::Undecided;
        bool acceptPages = true;
        int theoraHeaders = 0;
        th_info theoraInfo;
        th_comment theoraComment;
        th_setup_info* theoraSetup = nullptr;
        th_dec_ctx* theoraDecoder = nullptr;
        int vorbisHeaders = 0;
        vorbis_info vorbisInfo;
        vorbis_comment vorbisComment;
        bool synthesisReady = false;
        vorbis_dsp_state synthesis;
        vorbis_block block;
        // The first data packet, met by the header reading: handed out before the stream's next one.
        bool hasPending = false;
        std::vector<unsigned char> pendingBytes;
        ogg_packet pending;
    };

    bool NextPage(ogg_page& outPage);
    bool NextPacket(Stream& stream, ogg_packet& outPacket);
    void ReadHeaders();
    // Returns false when the header reading ends at this packet.
    bool TakeHeaderPacket(Stream& stream, ogg_packet& packet);
    void ChooseStreams();
    static void KeepPending(Stream& stream, const ogg_packet& packet);

    std::map<int, Stream> m_streams;
    std::FILE* m_file = nullptr;
    bool m_fileEnded = false;
    ogg_sync_state m_sync;
    ogg_int64_t m_granule = 0;
    bool m_pictureDecoded = false;
    bool m_pictureReady = false;
    Stream* m_video = nullptr;
    Stream* m_sound = nullptr;
    std::string m_path;
};
