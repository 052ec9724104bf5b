#include "Platform/Win32/Threads.h"
#include "QelSound/UserData.h"
#include "Support/SoundSystemFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
using TestSupport::Bytes;

class QelSoundChannelOwnership : public TestSupport::SoundSystemFixture
{
};

Bytes ShortWav()
{
    return TestSupport::MakeWav({}, TestSupport::Pcm16(TestSupport::Sine(440.0, 0.5, 4410)));
}

// The scheduler's state letter of one of this process's threads ('S' while it sleeps, as on a lock).
char ThreadState(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() ? line[name + 2] : '?';
}

// The game stops an instance's channel and deletes its adapter at once, while the sound thread may be pooling
// that channel. Here the adapter's destructor is made to wait on the channel's lock while the channel goes back
// to the pool: afterwards the destructor must not take the dead channel for its own (which would queue it for a
// second return and leave the pool's free list pointing at a channel in use).
TEST_F(QelSoundChannelOwnership, AnAdapterDyingWhileItsChannelIsPooledLeavesThePoolWhole)
{
    ASSERT_TRUE(StartSystem());
    Sdk::CSound* sound = MemorySound(ShortWav());
    // Free slots besides the one under test, so a pooled slot links to another.
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(Play(sound), nullptr);
    for (auto& channel : m_channels)
        channel->Stop();
    ASSERT_TRUE(Housekeep());
    ASSERT_EQ(QelSound::GetChannelsInUse(), 0u);

    auto* adapter = static_cast<Sdk::CSoundChannelXAudio*>(m_system.PlaySound(sound, false, nullptr));
    ASSERT_NE(adapter, nullptr);
    QelSound::CMutex& channelLock = adapter->GetLibraryChannel()->GetLock();
    adapter->Stop();
    ASSERT_EQ(ReleaseListSize(), 1u);

    // Holding the system's lock keeps the sound thread out; the channel's lock stops the destructor.
    m_system.Lock();
    channelLock.Lock();
    std::atomic<pid_t> tid{0};
    std::thread dying([&] {
        tid = gettid();
        delete adapter;
    });
    bool waiting = false;
    for (int waited = 0; waited < 2000 && !waiting; ++waited)
    {
        Win32::Sleep(1);
        waiting = tid.load() != 0 && ThreadState(tid.load()) == 'S';
    }
    Thread().Pass(QelSound::CThreadXAudio::HOUSEKEEPING_MS);  // pools the channel under the waiter's nose
    channelLock.Unlock();
    m_system.Unlock();
    dying.join();
    ASSERT_TRUE(waiting);

    EXPECT_EQ(QelSound::GetChannelsInUse(), 0u);
    EXPECT_EQ(ReleaseListSize(), 0u);
    Sdk::CSoundChannelXAudio* first = Play(sound);
    Sdk::CSoundChannelXAudio* second = Play(sound);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->GetLibraryChannel(), second->GetLibraryChannel());
    EXPECT_EQ(QelSound::GetChannelsInUse(), 2u);
}

// Records what the library tells a channel's holder, and whether the channel was already playing (so within the
// sound thread's reach) when it was attached.
class CRecordingHolder : public QelSound::UserData
{
public:
    void Attach(QelSound::CSoundChannelXAudio& channel) override
    {
        // A channel joins the sound thread's list only once it plays.
        playingAtAttach = channel.HasVoice() || channel.GetState() != QelSound::CSoundChannelXAudio::STATE_STOPPED;
        attached = &channel;
    }
    void Detach() override { ++detaches; }

    QelSound::CSoundChannelXAudio* attached = nullptr;
    bool playingAtAttach = false;
    int detaches = 0;
};

// The holder must be the channel's before the sound thread can pool it, and a play that fails must leave no
// channel naming a holder the caller is about to free.
TEST_F(QelSoundChannelOwnership, TheHolderIsAttachedBeforeThePlayAndDetachedWhenItFails)
{
    ASSERT_TRUE(StartSystem());
    auto* playable = static_cast<Sdk::CSoundXAudio*>(MemorySound(ShortWav()));
    CRecordingHolder holder;
    QelSound::CSoundChannelXAudio* channel = Library().PlaySound(playable->GetLibrarySound(), false, &holder);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(holder.attached, channel);
    EXPECT_FALSE(holder.playingAtAttach);
    channel->Stop();
    ASSERT_TRUE(Housekeep());
    EXPECT_EQ(holder.detaches, 1);

    TestSupport::WavFields badFormat;
    badFormat.bits = 12;
    auto* unplayable = static_cast<Sdk::CSoundXAudio*>(MemorySound(TestSupport::MakeWav(badFormat, Bytes(4096, 0))));
    CRecordingHolder refused;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Library().PlaySound(unplayable->GetLibrarySound(), false, &refused), nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_NE(refused.attached, nullptr);
    EXPECT_EQ(refused.detaches, 1);
    EXPECT_EQ(QelSound::GetChannelsInUse(), 0u);
}
}
