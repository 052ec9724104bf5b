/*
 * Holds what a sound is made from: its mode flags, a format block, and any memory block or stream
 * file it was given. The setters take ownership of what they are handed, and Release gives it all
 * back. Release nulls each pointer as it goes, so the destructor can call it again after an
 * explicit release.
 */
#include "QelSound/Sound.h"

#include "QelSound/SoundTypes.h"
#include "QelSound/StreamFile.h"
#include "QelSound/Tool/MemSystem.h"

namespace QelSound
{
CSoundXAudio::CSoundXAudio(CSoundSystemXAudio& system, std::uint32_t flags) : m_flags(flags), m_system(system)
{
    m_format = Mem::New<FAudioWaveFormatEx>({__FILE__, "QelSound::CSoundSystemXAudio::CreateSound", __LINE__});
    if (m_format != nullptr)
        *m_format = {};
}

CSoundXAudio::~CSoundXAudio()
{
    Release();
}

void CSoundXAudio::Release()
{
    const Mem::SourceRecord source{__FILE__, "QelSound::CSoundXAudio::Release", __LINE__};
    Mem::Delete(m_format, source);
    m_format = nullptr;
    if (m_streamFile != nullptr)
        m_streamFile->Delete();
    m_streamFile = nullptr;
    Mem::Free(m_data, source);
    m_data = nullptr;
    m_dataLength = 0;
}

bool CSoundXAudio::SetAsStream(const char* fileName)
{
    if (m_streamFile != nullptr)
        m_streamFile->Close();
    else
        m_streamFile = Mem::New<CStreamFileQelSound>({__FILE__, "QelSound::CSoundXAudio::SetAsStream", __LINE__});
    if (m_streamFile == nullptr)
        return false;
    // A failed open deletes the object as well, so no closed stream file stays behind; m_fileName
    // keeps its earlier value.
    if (fileName == nullptr || !m_streamFile->Open(fileName))
    {
        m_streamFile->Delete();
        m_streamFile = nullptr;
        return false;
    }
    m_fileName = fileName;
    return true;
}

void CSoundXAudio::SetData(std::uint8_t* data, std::uint32_t length)
{
    m_data = data;
    m_dataLength = data != nullptr ? length : 0;
}

void CSoundXAudio::SetStreamFile(CStreamFile* streamFile)
{
    // Handing in the current file again must not delete it, or the pointer stored next would
    // dangle.
    if (m_streamFile != nullptr && m_streamFile != streamFile)
        m_streamFile->Delete();
    m_streamFile = streamFile;
}

bool CSoundXAudio::IsStreamed() const
{
    return (m_flags & MODE_STREAM) != 0;
}

bool CSoundXAudio::Is3D() const
{
    return (m_flags & MODE_3D) != 0;
}

bool CSoundXAudio::IsLooping() const
{
    return (m_flags & MODE_LOOP) != 0;
}
}
