#include "SoundManager/Video/VideoPlayer.h"

#include "Common/DebugOutput.h"
#include "SoundManager/Video/VideoCursor.h"
#include "SoundManager/Video/VideoDecoder.h"

#include <algorithm>

CVideoPlayer::CVideoPlayer(IVideoTexture& texture, IVideoCursor& cursor) : m_picture(texture), m_cursor(cursor)
{
}

CVideoPlayer::~CVideoPlayer()
{
    m_lock.Lock();
    m_context.reset();
    m_lock.Unlock();
}

void CVideoPlayer::Play(const std::string& path)
{
    Common::MT::CScopeLock<Common::CMutex> hold(&m_lock);
    m_context = std::make_unique<CVideoDecoder>();
    if (m_context->Open(path))
    {
        if (m_context->HasVideo())
            OnVideoSize(m_context->GetFrameWidth(), m_context->GetFrameHeight());
        else
            Common::DebugPrint("Video: %s holds no Theora stream to play\n", path.c_str());
    }
    m_clock = 0.0f;
    m_cursor.Hide();
}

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
    const double target = std::max(m_clock - SHOW_DELAY, MIN_TARGET);
    while (m_context->GetPictureTime() < target)
    {
        if (!m_context->DecodeNextPicture())
        {
            StopUnsafe();
            return;
        }
        th_ycbcr_buffer planes;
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
    Common::MT::CScopeLock<Common::CMutex> hold(&m_lock);
    StopUnsafe();
}

void CVideoPlayer::StopUnsafe()
{
    if (m_context == nullptr)
        return;
    m_context.reset();
    m_cursor.Show();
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

void CVideoPlayer::OnVideoSize(std::uint32_t width, std::uint32_t height)
{
    m_picture.OnVideoSize(width, height);
}

void CVideoPlayer::OnFrame(std::uint32_t yWidth, std::uint32_t yHeight, const std::uint8_t* yData, int yStride,
                           const std::uint8_t* cbData, int cbStride, const std::uint8_t* crData, int crStride)
{
    m_picture.OnFrame(yWidth, yHeight, yData, yStride, cbData, cbStride, crData, crStride);
}
