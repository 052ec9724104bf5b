#pragma once  // Src/Game/SoundManager/Video/VideoPlayer.h
#include "Common/Dt.h"
#include "Common/Mutex.h"
#include "SoundManager/Video/FrameListener.h"
#include "SoundManager/Video/VideoPicture.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

class CVideoDecoder;
class IVideoCursor;
class IVideoTexture;

namespace Sdk
{
class CSound;
class CSoundChannel;
class CSoundSystem;
}

// Plays one intro video at a time into the video texture. Pictures are shown half a second behind the video
// clock, which Update advances; a picture is shown when it is the first whose end time lies beyond that target,
// the ones before it are decoded and dropped, and an Update shows at most one. The player stops by itself after
// the last picture, and at the first Update of a file that did not open or holds no playable picture stream.
//
// With a sound system the video's Vorbis track plays as a streamed sound whose reader decodes it on the sound
// thread and drives the clock; without one, or without a track, the clock follows Update alone.
//
// Main thread: Play, Update, Stop and the frame callbacks; sound thread: the track calls. The lock guards the
// decoder context and the clock. The sound thread takes it while holding a channel's lock, so the main thread
// never touches the track's channel while holding it.
class CVideoPlayer : public FrameListener
{
public:
    // Texture, cursor and sound system are not owned and must outlive the player. Without a cursor nothing is hidden
    // or shown; without a sound system the video plays silent.
    explicit CVideoPlayer(IVideoTexture& texture, IVideoCursor* cursor = nullptr,
                          Sdk::CSoundSystem* soundSystem = nullptr);
    ~CVideoPlayer() override;
    CVideoPlayer(const CVideoPlayer&) = delete;
    CVideoPlayer& operator=(const CVideoPlayer&) = delete;

    // The renderer owner makes the player before the game makes its sound system and cursor: they come later. A
    // track of the previous sound system is let go first (it belongs to that system).
    void SetSoundSystem(Sdk::CSoundSystem* soundSystem);
    void SetCursor(IVideoCursor* cursor);

    // Starts the video at path (a video already playing is replaced): clock 0, cursor hidden.
    void Play(const std::string& path);
    // Advances the clock by elapsed and shows the picture due. Nothing when no video plays.
    void Update(const Common::Dt& elapsed);
    // Frees the decoder context, shows the cursor and releases the track. Nothing when no video plays.
    void Stop();
    // True from Play until the video ends or is stopped.
    bool IsPlaying();
    float GetClock();
    // The end time in seconds of the last picture decoded (the one shown last, but for a damaged one); 0 before
    // the first and without a video. For tests and the media tool.
    double GetPictureTime();
    // The channel of the last Play's track (null without one); for tests and the media tool. Main thread.
    Sdk::CSoundChannel* GetTrackChannel() const { return m_trackChannel; }

    // Sound thread. The track's channels and rate; false without a video or without a track.
    bool GetTrackFormat(int& outChannels, long& outRate);
    // Sound thread. Sets the clock from bytesBefore (the 16-bit sound decoded so far), then decodes at least
    // minValues values of the track into out unless it ends. outEnd when there is no video or the track is over.
    std::uint32_t DecodeTrackStep(std::span<std::int16_t> out, std::uint32_t minValues, std::uint32_t bytesBefore,
                                  bool& outEnd);

    void OnVideoSize(std::uint32_t width, std::uint32_t height) override;
    void OnFrame(std::uint32_t yWidth, std::uint32_t yHeight, const std::uint8_t* yData, int yStride,
                 const std::uint8_t* cbData, int cbStride, const std::uint8_t* crData, int crStride) override;

private:
    static constexpr float SHOW_DELAY = 0.5f;
    static constexpr float MIN_TARGET = 0.001f;

    // False when there was no video.
    bool StopUnsafe();
    // Without the lock held: stops and frees the track's channel, then its sound.
    void ReleaseTrack();
    void HideCursor();
    void ShowCursor();

    Common::CMutex m_lock;
    std::unique_ptr<CVideoDecoder> m_context;
    CVideoPicture m_picture;
    IVideoCursor* m_cursor = nullptr;
    float m_clock = 0.0f;
    Sdk::CSoundSystem* m_soundSystem = nullptr;
    // Main thread only, never under the lock.
    Sdk::CSound* m_trackSound = nullptr;
    Sdk::CSoundChannel* m_trackChannel = nullptr;
};
