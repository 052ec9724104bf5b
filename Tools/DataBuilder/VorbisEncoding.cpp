/*
 * Carries samples through libvorbis in the order it demands: fill the analysis buffer, report how
 * much was written, then drain each block that is ready through the bitrate manager.
 */
#include "VorbisEncoding.h"

namespace DataBuilder
{
void EncodeVorbisChunk(vorbis_dsp_state& dsp, vorbis_block& block, std::span<const float> samples, int channels,
    std::size_t start, std::size_t count, const std::function<void(ogg_packet&)>& onPacket)
{
    const auto channelCount = static_cast<std::size_t>(channels);
    if (count > 0)
    {
        float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
        // Splits the interleaved samples by channel: with 2 channels, frame 5 of channel 1 comes
        // from sample 11.
        for (std::size_t f = 0; f < count; ++f)
            for (std::size_t c = 0; c < channelCount; ++c)
                buffer[c][f] = samples[(start + f) * channelCount + c];
    }
    vorbis_analysis_wrote(&dsp, static_cast<int>(count));  // 0 marks the end
    while (vorbis_analysis_blockout(&dsp, &block) == 1)
    {
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1)
            onPacket(packet);
    }
}
}
