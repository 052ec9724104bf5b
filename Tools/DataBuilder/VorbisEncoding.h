#pragma once  // Tools/DataBuilder/VorbisEncoding.h
#include <cstddef>
#include <functional>
#include <span>

#include <vorbis/codec.h>

namespace DataBuilder
{
// Feeds the interleaved samples of one chunk (frames start .. start + count) to the analysis and hands every
// packet the encoder finishes to onPacket, in order. A count of 0 marks the end of the stream, after which the
// encoder gives out its last packets. The callers own the encoder and decide how packets become pages.
void EncodeVorbisChunk(vorbis_dsp_state& dsp, vorbis_block& block, std::span<const float> samples, int channels,
    std::size_t start, std::size_t count, const std::function<void(ogg_packet&)>& onPacket);
}
