/*
 * Feeds a video's sound track to the sound library: the stream makes a reader, Open turns the
 * player's track format into a PCM header, and DecodeNext moves one decoded step through m_values
 * into the ring buffer.
 */
#include "SoundManager/Video/VideoSoundStream.h"

#include "SoundManager/Video/VideoPlayer.h"

#include <cstring>
#include <span>

namespace QelSound
{
CSoundReader* CVideoSoundStream::CreateReader()
{
    return new CVideoReader(m_player);
}

CVideoReader::CVideoReader(CVideoPlayer& player)
    : m_player(player), m_values(RING_BUFFER_BYTES / 2)
{
}

bool CVideoReader::Open(FAudioWaveFormatEx& format)
{
    format = {};
    int channels = 0;
    long rate = 0;
    if (!m_player.GetTrackFormat(channels, rate))
        return false;
    format.wFormatTag = FAUDIO_FORMAT_PCM;
    format.nChannels = static_cast<std::uint16_t>(channels);
    format.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<std::uint16_t>(2 * channels);
    // Two channels at 48,000 Hz give a 4-byte block and 192,000 bytes a second.
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    format.cbSize = 0;
    m_frameBytes = format.nBlockAlign;
    m_opened = true;
    m_end = false;
    return true;
}

bool CVideoReader::DecodeNext()
{
    std::span<std::int16_t> room(m_values.data(), CurrentRoom() / 2);
    bool ended = false;
    // The player is given the byte total from before this step, since m_bytesProduced grows only
    // after the copy.
    const std::uint32_t values = m_player.DecodeTrackStep(room, STEP_VALUES, m_bytesProduced, ended);
    std::memcpy(CurrentBuffer(), m_values.data(), values * 2);
    m_filled += values * 2;
    m_bytesProduced += values * 2;
    if (ended)
        m_end = true;
    return false;
}
}
