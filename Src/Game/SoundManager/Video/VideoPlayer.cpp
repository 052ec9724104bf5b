/*
 * Runs one video from Play until its pictures end or Stop is called. Play creates the decoder and,
 * with a sound system, a track; Update then decodes pictures up to a target time and passes them
 * to m_picture, while the track's reader pulls sound through DecodeTrackStep. A non-null m_context
 * is what counts as playing, even when the file did not open. Channel and sound are released only
 * with m_lock free, because their reader takes it.
 */
#include "SoundManager/Video/VideoPlayer.h"

#include "Common/DebugOutput.h"
#include "SoundManager/SoundSdk/SoundSdk.h"
#include "SoundManager/Video/VideoCursor.h"
#include "SoundManager/Video/VideoDecoder.h"
#include "SoundManager/Video/VideoSoundStream.h"

#include <algorithm>

CVideoPlayer::CVideoPlayer(IVideoTexture& texture, IVideoCursor* cursor, Sdk::CSoundSystem* soundSystem)
    : m_picture(texture), m_cursor(cursor), m_soundSystem(soundSystem)
{
}

CVideoPlayer::~CVideoPlayer()
{
    // The track's reader calls back into this player, so it has to go before the decoder and the
    // lock do.
    ReleaseTrack();
    m_lock.Lock();
    m_context.reset();
    m_lock.Unlock();
}

void CVideoPlayer::SetSoundSystem(Sdk::CSoundSystem* soundSystem)
{
    if (soundSystem == m_soundSystem)
        return;
    ReleaseTrack();
    m_soundSystem = soundSystem;
}

void CVideoPlayer::SetCursor(IVideoCursor* cursor)
{
    // The cursor is hidden and shown under the lock, so it is exchanged under it too.
    Common::MT::CScopeLock<Common::CMutex> hold(&m_lock);
    m_cursor = cursor;
}

void CVideoPlayer::HideCursor()
{
    if (m_cursor != nullptr)
        m_cursor->Hide();
}

void CVideoPlayer::ShowCursor()
{
    if (m_cursor != nullptr)
        m_cursor->Show();
}

void CVideoPlayer::Play(const std::string& path)
{
    // The old track goes before the decoder is replaced; otherwise its reader would take sound
    // from the new video and set its clock.
    ReleaseTrack();
    {
        Common::MT::CScopeLock<Common::CMutex> hold(&m_lock);
        // Stays set even if Open fails; the first Update then sees no picture stream, ends the
        // video and shows the cursor again.
        m_context = std::make_unique<CVideoDecoder>();
        if (m_context->Open(path))
        {
            if (m_context->HasVideo())
                OnVideoSize(m_context->GetFrameWidth(), m_context->GetFrameHeight());
            else
                Common::DebugPrint("Video: %s holds no Theora stream to play\n", path.c_str());
        }
        m_clock = 0.0f;
        HideCursor();
    }
    // Outside the lock: the channel's reader takes it on the sound thread.
    if (m_soundSystem == nullptr)
        return;
    m_trackSound = m_soundSystem->CreateEmptySound("video_vorbis");
    if (m_trackSound == nullptr)
        return;
    auto* stream = new QelSound::CVideoSoundStream(*this);
    m_soundSystem->RecreateSound(m_trackSound, nullptr, Sdk::MODE_STREAM, 0, stream);
    // The sound owns the stream only once it took it; a refused stream is still ours.
    if (m_trackSound->GetStreamFile() != stream)
        stream->Delete();
    m_trackChannel = m_soundSystem->PlaySound(m_trackSound, false, nullptr);
}

// At the end of the pictures the track is left to end by itself: its reader finds no context, reports the end,
// and the sound already queued plays out before the channel is pooled. Its objects go at the next Play.
void CVideoPlayer::Update(const Common::Dt& elapsed)
{
    Common::MT::CScopeLock<Common::CMutex> hold(&m_lock);
    if (m_context == nullptr)
        return;
    if (!m_context->HasVideo())
    {
        // Nothing will ever show: a headless run would wait for a skip for ever.
        StopUnsafe();
        return;
    }
    m_clock += static_cast<float>(elapsed.ms) * 0.001f;
    // At clock 0.6 the target is 0.1: with pictures ending at 0.04, 0.08 and 0.12, the first two
    // are dropped and the third is shown. The lower bound keeps the target above the initial
    // picture time of 0, so the first Update already decodes and shows a picture.
    const double target = std::max(m_clock - SHOW_DELAY, MIN_TARGET);
    while (m_context->GetPictureTime() < target)
    {
        if (!m_context->DecodeNextPicture())
        {
            StopUnsafe();
            return;
        }
        th_ycbcr_buffer planes;
        // A damaged packet leaves the picture time below the target, so the loop moves on to the
        // next one.
        if (m_context->GetPictureTime() > target && m_context->GetPicture(planes))
        {
            OnFrame(static_cast<std::uint32_t>(planes[0].width), static_cast<std::uint32_t>(planes[0].height),
                    planes[0].data, planes[0].stride, planes[1].data, planes[1].stride, planes[2].data,
                    planes[2].stride);
        }
    }
}

void CVideoPlayer::Stop()
{
    bool stopped = false;
    {
        Common::MT::CScopeLock<Common::CMutex> hold(&m_lock);
        stopped = StopUnsafe();
    }
    // Done after the lock is let go. If the video had already ended by itself, the track is left
    // alone to play out.
    if (stopped)
        ReleaseTrack();
}

// The caller holds m_lock.
bool CVideoPlayer::StopUnsafe()
{
    if (m_context == nullptr)
        return false;
    m_context.reset();
    ShowCursor();
    return true;
}

void CVideoPlayer::ReleaseTrack()
{
    // The channel goes first because it plays the sound. Deleting null does nothing, so this can
    // be called without a track.
    delete m_trackChannel;  // stops the channel
    m_trackChannel = nullptr;
    delete m_trackSound;  // releases the library sound and its stream
    m_trackSound = nullptr;
}

bool CVideoPlayer::IsPlaying()
{
    Common::MT::CScopeLock<Common::CMutex> hold(&m_lock);
    return m_context != nullptr;
}

float CVideoPlayer::GetClock()
{
    Common::MT::CScopeLock<Common::CMutex> hold(&m_lock);
    return m_clock;
}

double CVideoPlayer::GetPictureTime()
{
    Common::MT::CScopeLock<Common::CMutex> hold(&m_lock);
    return m_context != nullptr ? m_context->GetPictureTime() : 0.0;
}

bool CVideoPlayer::GetTrackFormat(int& outChannels, long& outRate)
{
    Common::MT::CScopeLock<Common::CMutex> hold(&m_lock);
    outChannels = 0;
    outRate = 0;
    if (m_context == nullptr || !m_context->HasSound())
        return false;
    outChannels = m_context->GetSoundChannels();
    outRate = m_context->GetSoundRate();
    return outChannels > 0 && outRate > 0;
}

std::uint32_t CVideoPlayer::DecodeTrackStep(std::span<std::int16_t> out, std::uint32_t minValues,
                                            std::uint32_t bytesBefore, bool& outEnd)
{
    Common::MT::CScopeLock<Common::CMutex> hold(&m_lock);
    // Preset so that a reader whose video has gone is told the track is over; DecodeSound sets its
    // own value otherwise.
    outEnd = true;
    if (m_context == nullptr || !m_context->HasSound())
        return 0;
    const double channels = m_context->GetSoundChannels();
    const double rate = static_cast<double>(m_context->GetSoundRate());
    // The factor 0.5 turns bytes into 16-bit values: 176,400 bytes of stereo at 44,100 Hz make 1.0
    // second. This overwrites whatever Update has added, so the pictures follow the sound.
    if (channels > 0 && rate > 0)
        m_clock = static_cast<float>(static_cast<double>(bytesBefore) / channels / rate * 0.5);
    return m_context->DecodeSound(out, minValues, outEnd);
}

void CVideoPlayer::OnVideoSize(std::uint32_t width, std::uint32_t height)
{
    m_picture.OnVideoSize(width, height);
}

void CVideoPlayer::OnFrame(std::uint32_t yWidth, std::uint32_t yHeight, const std::uint8_t* yData, int yStride,
                           const std::uint8_t* cbData, int cbStride, const std::uint8_t* crData, int crStride)
{
    m_picture.OnFrame(yWidth, yHeight, yData, yStride, cbData, cbStride, crData, crStride);
}
