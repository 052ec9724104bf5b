#pragma once  // Tools/DataBuilder/VideoWriter.h
#include <cstdint>
#include <functional>
#include <vector>

namespace DataBuilder
{
// One 4:2:0 picture to encode: Y of width x height, Cb and Cr of (width / 2) x (height / 2), rows packed.
struct VideoFrame
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> y;
    std::vector<std::uint8_t> cb;
    std::vector<std::uint8_t> cr;
};

// What a video file holds. Width and height are multiples of 16. Without samples the file has no sound track.
struct VideoSource
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int fps = 25;
    std::uint32_t frames = 0;
    // Fills the frame (already sized, all planes 0) for a picture index.
    std::function<void(std::uint32_t index, VideoFrame& frame)> draw;
    int channels = 2;
    long rate = 44100;
    std::vector<float> samples;  // interleaved, -1..1
};

// An Ogg file of a Theora stream (serial 1) and, with samples, a Vorbis stream (serial 2): every header page
// first, then the data pages in time order, so the same source gives the same bytes. Empty (with a message on
// the standard error) when an encoder refuses the settings.
std::vector<std::uint8_t> EncodeVideo(const VideoSource& source);
}
