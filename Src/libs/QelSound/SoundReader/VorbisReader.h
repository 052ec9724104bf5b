#pragma once  // Src/libs/QelSound/SoundReader/VorbisReader.h
#include "QelSound/SoundReader/SoundReader.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

namespace QelSound
{
// Decodes Ogg Vorbis into 16-bit interleaved PCM. The source is fed 16 KB at a time; a header failure prints
// one of libvorbis' classic messages on the standard error and refuses the file.
class CVorbisReader : public CSoundReader
{
public:
    static constexpr std::uint32_t FEED_BYTES = 16384;
    static constexpr std::uint32_t SCRATCH_VALUES = 16384;
    // A streaming step makes its buffer ready from this fill on (a step adds at most 32,768 bytes).
    static constexpr std::uint32_t READY_BYTES = 0x18000;

    ~CVorbisReader() override;
    void Release() override;
    void Close() override;
    // Also forgets the Ogg pages and decoder state taken in so far, so decoding starts again at the first sample.
    bool Reset() override;
    void DecodeAll(std::uint8_t* buffer, std::uint32_t size) override;
    bool DecodeNext() override;
    // The granule position of the last page found in the file's tail (searched in doubling spans up to the
    // whole file); 0 when there is none.
    std::uint32_t GetLength() override;
    bool Open(FAudioWaveFormatEx& format) override;

    // -1.0..1.0 to 16 bits: x 32767 rounded to the nearest, limited to -32768..32767.
    static std::int16_t ToSample16(float value);

private:
    std::uint32_t Feed();
    bool ReadHeaders();
    void FreeStates();

    ogg_sync_state m_sync{};
    ogg_stream_state m_stream{};
    ogg_page m_page{};
    ogg_packet m_packet{};
    vorbis_info m_info{};
    vorbis_comment m_comment{};
    vorbis_dsp_state m_dsp{};
    vorbis_block m_block{};
    bool m_syncInit = false;
    bool m_streamInit = false;
    bool m_infoInit = false;
    bool m_dspInit = false;
    bool m_lastPageEos = false;
    std::uint32_t m_chunkLimit = FEED_BYTES;
    std::uint8_t* m_decodeAllTarget = nullptr;
    std::uint32_t m_decodeAllSize = 0;
    std::int16_t m_scratch[SCRATCH_VALUES];
};
}
