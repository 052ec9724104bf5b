#pragma once  // Src/Game/SoundManager/Video/VideoPlayer.h
#include "Common/Dt.h"
#include "Common/Mutex.h"
#include "SoundManager/Video/FrameListener.h"
#include "SoundManager/Video/VideoPicture.h"

#include <memory>
#include <string>

class CVideoDecoder;
class IVideoCursor;
class IVideoTexture;

// Plays one intro video at a time into the video texture. Pictures are shown half a second behind the video
// clock, which Update advances; a picture is shown when it is the first whose end time lies beyond that target,
// the ones before it are decoded and dropped, and an Update shows at most one. The player stops by itself after
// the last picture, and at the first Update of a file that did not open or holds no playable picture stream.
//
// Main thread: Play, Update, Stop and the frame callbacks. The lock guards the decoder context and the clock.
class CVideoPlayer : public FrameListener
{
public:
    // Texture and cursor are not owned and must outlive the player.
    CVideoPlayer(IVideoTexture& texture, IVideoCursor& cursor);
    ~CVideoPlayer() override;
    CVideoPlayer(const CVideoPlayer&) = delete;
    CVideoPlayer& operator=(const CVideoPlayer&) = delete;

    // Starts the video at path (a video already playing is replaced): clock 0, cursor hidden.
    void Play(const std::string& path);
    // Advances the clock by elapsed and shows the picture due. Nothing when no video plays.
    void Update(const Common::Dt& elapsed);
    // Frees the decoder context and shows the cursor. Nothing when no video plays.
    void Stop();
    // True from Play until the video ends or is stopped.
    bool IsPlaying();
    float GetClock();

    void OnVideoSize(std::uint32_t width, std::uint32_t height) override;
    void OnFrame(std::uint32_t yWidth, std::uint32_t yHeight, const std::uint8_t* yData, int yStride,
                 const std::uint8_t* cbData, int cbStride, const std::uint8_t* crData, int crStride) override;

private:
    static constexpr float SHOW_DELAY = 0.5f;
    static constexpr float MIN_TARGET = 0.001f;

    void StopUnsafe();

    Common::CMutex m_lock;
    std::unique_ptr<CVideoDecoder> m_context;
    CVideoPicture m_picture;
    IVideoCursor& m_cursor;
    float m_clock = 0.0f;
};
