#pragma once  // Src/Game/SoundManager/Video/FrameListener.h
#include <cstdint>

// Receives a video's size and then its pictures as Y'CbCr planes. Strides are signed: a decoder may hand out
// planes stored bottom-up (data at the top row, negative stride). Main thread.
class FrameListener
{
public:
    virtual ~FrameListener() = default;
    virtual void OnVideoSize(std::uint32_t width, std::uint32_t height) = 0;
    // The chroma planes hold at least one sample per 2 x 2 pixels of the Y plane.
    virtual void OnFrame(std::uint32_t yWidth, std::uint32_t yHeight, const std::uint8_t* yData, int yStride,
                         const std::uint8_t* cbData, int cbStride, const std::uint8_t* crData, int crStride) = 0;
};
