/*
 * Gives each test a sound system whose clock advances only when the fixture or the test calls
 * Update. SetUp picks the driver, the test calls StartSystem, and MemorySound and Play keep their
 * results in lists that TearDown empties before it releases the system.
 */
#include "Support/SoundSystemFixture.h"

#include "Platform/Win32/Threads.h"

#include <cstdlib>

namespace TestSupport
{
void SoundSystemFixture::SetUp()
{
    // A "disk" driver chosen earlier is kept; any other value, or none, becomes "dummy".
    if (std::getenv("SDL_AUDIODRIVER") == nullptr || std::string(std::getenv("SDL_AUDIODRIVER")) != "disk")
        UseAudioDriver("dummy");
}

void SoundSystemFixture::TearDown()
{
    m_channels.clear();
    m_sounds.clear();
    if (m_system.IsInitialized())
        m_system.Release();
    // Without this, a "disk" choice would carry over, because the next SetUp keeps it.
    UseAudioDriver("dummy");
}

bool SoundSystemFixture::StartSystem(const Sdk::CSoundSystemSettings& settings)
{
    return m_system.Init(settings, 0);
}

Sdk::CSound* SoundSystemFixture::MemorySound(const Bytes& file, std::uint32_t flags)
{
    Sdk::CSoundInfo info;
    info.length = static_cast<std::uint32_t>(file.size());
    Sdk::CSound* sound = m_system.CreateSoundFromMemory(LibraryCopy(file), flags, &info);
    if (sound != nullptr)
        m_sounds.emplace_back(sound);
    return sound;
}

Sdk::CSoundChannelXAudio* SoundSystemFixture::Play(Sdk::CSound* sound, bool paused)
{
    auto* channel = static_cast<Sdk::CSoundChannelXAudio*>(m_system.PlaySound(sound, paused, nullptr));
    if (channel != nullptr)
        m_channels.emplace_back(channel);
    return channel;
}

// The clock moves again only when the thread missed the first step: a thread that has just started takes the
// clock it finds as its starting point.
bool SoundSystemFixture::Housekeep()
{
    // Read before the first Update, so a pass that finishes at once still counts.
    const std::uint32_t before = Thread().GetHousekeepingCount();
    for (int waited = 0; waited < 2000; ++waited)
    {
        // True at rounds 0, 200, 400 and so on, giving at most ten clock steps.
        if (waited % 200 == 0)
            m_system.Update(Common::Dt(10));
        Win32::Sleep(1);
        if (Thread().GetHousekeepingCount() > before)
        {
            // Let the pass that housekept finish its refills (it holds the system lock).
            m_system.Lock();
            m_system.Unlock();
            return true;
        }
    }
    return false;
}

bool SoundSystemFixture::PumpUntil(const std::function<bool()>& done, int maxMs)
{
    for (int waited = 0; waited < maxMs; waited += 10)
    {
        if (done())
            return true;
        m_system.Update(Common::Dt(10));
        Win32::Sleep(10);
    }
    // A last check catches a condition met during the final sleep; with maxMs 0 it is the only
    // one.
    return done();
}

std::size_t SoundSystemFixture::ReleaseListSize()
{
    // The list is shared with the sound thread, so the size is read under its lock and may be
    // outdated on return.
    Thread().Lock();
    const std::size_t size = Thread().GetReleaseListUnsafe().Num();
    Thread().Unlock();
    return size;
}
}
