#pragma once  // Src/libs/QelSound/Sound.h
#include <FAudio.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace QelSound
{
class CSoundSystemXAudio;
class CStreamFile;

// A sound: a whole file in memory, or a stream file, with its mode flags. Channels decode it, each with a reader
// of its own, so any number of channels may play one sound; the sound must outlive them. Made and released on
// the main thread.
class CSoundXAudio
{
public:
    CSoundXAudio(CSoundSystemXAudio& system, std::uint32_t flags);
    // Release.
    ~CSoundXAudio();
    CSoundXAudio(const CSoundXAudio&) = delete;
    CSoundXAudio& operator=(const CSoundXAudio&) = delete;

    // Frees the format, the stream file and the data block.
    void Release();
    // Opens fileName as this sound's stream (closing an older one): false, and no stream file, when it does not
    // open.
    bool SetAsStream(const char* fileName);
    // Takes a memory block from the library allocator (freed with the sound).
    void SetData(std::uint8_t* data, std::uint32_t length);
    // Takes over a stream file (deleted with the sound).
    void SetStreamFile(CStreamFile* streamFile);

    std::uint32_t GetFlags() const { return m_flags; }
    bool IsStreamed() const;
    bool Is3D() const;
    bool IsLooping() const;
    const std::uint8_t* GetData() const { return m_data; }
    std::uint32_t GetDataLength() const { return m_dataLength; }
    CStreamFile* GetStreamFile() const { return m_streamFile; }
    const std::string& GetFileName() const { return m_fileName; }
    CSoundSystemXAudio& GetSystem() const { return m_system; }
    // The format the last play read (main thread); zero before.
    const FAudioWaveFormatEx* GetFormat() const { return m_format; }
    FAudioWaveFormatEx* GetFormatForPlay() { return m_format; }
    // Length in sample frames, set each time a reader opens the sound (also on the sound thread at a loop).
    std::uint32_t GetLength() const { return m_length.load(); }
    void SetLength(std::uint32_t frames) { m_length.store(frames); }
    void* GetUserData() const { return m_userData; }
    void SetUserData(void* userData) { m_userData = userData; }

private:
    void* m_userData = nullptr;
    std::uint8_t* m_data = nullptr;
    std::uint32_t m_dataLength = 0;
    std::uint32_t m_flags;
    FAudioWaveFormatEx* m_format = nullptr;
    CSoundSystemXAudio& m_system;
    std::string m_fileName;
    CStreamFile* m_streamFile = nullptr;
    std::atomic<std::uint32_t> m_length{0};
};
}
