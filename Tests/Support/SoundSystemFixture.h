#pragma once  // Tests/Support/SoundSystemFixture.h
#include "QelSound/Channel.h"
#include "QelSound/System.h"
#include "QelSound/Thread.h"
#include "SoundManager/SoundSdk/QelSound/SoundXAudio.h"
#include "Support/SoundFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace TestSupport
{
// A started sound system on real FAudio over SDL's dummy driver (or the driver a test chose first). Channel and
// sound adapters a test makes are deleted before the system goes.
class SoundSystemFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Init with settings; false when it failed.
    bool StartSystem(const Sdk::CSoundSystemSettings& settings = {});
    QelSound::CSoundSystemXAudio& Library() { return *m_system.GetLibrarySystem(); }
    QelSound::CThreadXAudio& Thread() { return *QelSound::CThreadXAudio::Get(); }

    // A sound over a copy of file (kept by the test's list of sounds).
    Sdk::CSound* MemorySound(const Bytes& file, std::uint32_t flags = 0);
    Sdk::CSoundChannelXAudio* Play(Sdk::CSound* sound, bool paused = false);

    // One more housekeeping of the sound thread: 10 ms of sound clock, then waits for it (at most 2 s).
    bool Housekeep();
    // Housekeepings every 10 ms of real time until done() or maxMs.
    bool PumpUntil(const std::function<bool()>& done, int maxMs = 3000);

    std::size_t ReleaseListSize();

    Sdk::CSoundSystemXAudio m_system;
    std::vector<std::unique_ptr<Sdk::CSound>> m_sounds;
    std::vector<std::unique_ptr<Sdk::CSoundChannelXAudio>> m_channels;
};
}
