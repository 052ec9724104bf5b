/*
 * Drives the sound system from its public interface down to the library channels beneath it, with
 * one gtest case per rule. A system goes through InitMinimal, Start and Release in that order, and
 * a refused call leaves its reason in m_lastError. Playing a sound gives a client channel that
 * forwards to a library channel, and a housekeeping pass then ranks those channels, refills some
 * and stops the surplus. Stopped channels wait in a release list until a later housekeeping pools
 * them, so many cases compare the global counts of channels and voices before and after. Where a
 * case reads state that the sound thread also uses, it takes that thread's or the library's lock
 * first.
 */
#include "Platform/Win32/Threads.h"
#include "Platform/Win32/Windows.h"
#include "QelSound/Sound.h"
#include "QelSound/SoundReader/SoundReader.h"
#include "Support/SoundSystemFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace
{
using TestSupport::Bytes;

// Builds a 16-bit sine at half amplitude with the default header fields. Those give 44,100 frames
// per second, so 88,200 frames last two seconds, and the samples begin at byte 44, an offset that
// later cases compare read positions with.
Bytes MonoWav(std::uint32_t frames, double hz = 440.0)
{
    return TestSupport::MakeWav({}, TestSupport::Pcm16(TestSupport::Sine(hz, 0.5, frames)));
}

// Adds nothing to the fixture and just gives the suite its name. gtest builds a new object for
// each case, so each one begins with an m_system that has not been initialized.
class QelSoundSystem : public TestSupport::SoundSystemFixture
{
};

TEST_F(QelSoundSystem, LifecycleAnswersWithItsMessages)
{
    // Before InitMinimal the driver id is -1 and Start is refused. Both leave the same message, so
    // a caller can tell a missing init from a bad argument.
    EXPECT_EQ(m_system.GetDriver(), -1);
    EXPECT_STREQ(m_system.m_lastError, "Sound system has not been initialized");
    EXPECT_FALSE(m_system.Start(16, 1, 0));
    EXPECT_STREQ(m_system.m_lastError, "Sound system has not been initialized");

    ASSERT_TRUE(m_system.InitMinimal(0));
    // InitMinimal makes the drivers readable, but groups need Start. The refusal shows both
    // through the client system and directly on the library.
    EXPECT_EQ(m_system.CreateChannelGroup("early"), nullptr);
    EXPECT_STREQ(m_system.m_lastError, "Sound system has not been started");
    EXPECT_EQ(Library().CreateChannelGroup("early"), nullptr);  // the engine does not run yet
    EXPECT_EQ(m_system.GetDriverCount(), 2);
    char name[Sdk::TEXT_CAPACITY];
    EXPECT_STREQ(m_system.GetDriverName(name, 0), "Default Device");
    // With two drivers the valid ids are 0 and 1, so 2 is the first one out of range. The answer
    // is then an empty string, not a null pointer, and the error text tells it from a driver
    // without a name.
    EXPECT_STREQ(m_system.GetDriverName(name, 2), "");
    EXPECT_STREQ(m_system.m_lastError, "Bad parameter : driver id");
    EXPECT_EQ(m_system.GetDriver(), 0);
    EXPECT_EQ(m_system.GetRecordDriverCount(), 0);

    // The pointer is taken before the repeated inits, so the comparison below shows that a refused
    // init keeps the existing library object along with its master group and drivers.
    QelSound::CSoundSystemXAudio* library = m_system.GetLibrarySystem();
    EXPECT_FALSE(m_system.InitMinimal(0));
    EXPECT_STREQ(m_system.m_lastError, "Sound system is already initialized");
    EXPECT_FALSE(library->Init());  // an engine exists: nothing changes
    EXPECT_EQ(m_system.GetLibrarySystem(), library);
    EXPECT_NE(library->GetMasterGroup(), nullptr);
    EXPECT_EQ(m_system.GetDriverCount(), 2);

    ASSERT_TRUE(m_system.Start(16, 1, 0));
    EXPECT_FALSE(m_system.Start(16, 1, 0));
    EXPECT_STREQ(m_system.m_lastError, "Sound system is already started");
    EXPECT_TRUE(m_system.Release());
    // A successful Release also empties the error text; the second Release fails and fills it
    // again.
    EXPECT_STREQ(m_system.m_lastError, "");
    EXPECT_FALSE(m_system.Release());
    EXPECT_STREQ(m_system.m_lastError, "Sound system is already released");
}

TEST_F(QelSoundSystem, SoundsTheirLengthsAndTheStreamRefusal)
{
    ASSERT_TRUE(StartSystem());
    const Bytes file = MonoWav(88199);  // the length counts one frame more: 88,200
    std::uint8_t* block = TestSupport::LibraryCopy(file);
    Sdk::CSoundInfo info;
    info.length = static_cast<std::uint32_t>(file.size());
    // A refused creation does not take over the block, so it still belongs to the caller, who
    // frees it below.
    EXPECT_EQ(m_system.CreateSoundFromMemory(block, Sdk::MODE_STREAM, &info), nullptr);
    EXPECT_STREQ(m_system.m_lastError, "Bad parameter : cannot create a stream from a data buffer");
    QelSound::Mem::Free(block, {__FILE__, "test", __LINE__});

    Sdk::CSound* sound = MemorySound(file);
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(Play(sound), nullptr);  // a play opens a reader, which measures the sound
    std::uint32_t length = 0;
    // Unit 1 counts sample frames and unit 0 milliseconds: 88,200 frames at 44,100 per second are
    // 2,000 ms. Unit 2 is not supported and makes the call fail.
    ASSERT_TRUE(sound->GetLength(&length, 1));
    EXPECT_EQ(length, 88200u);
    ASSERT_TRUE(sound->GetLength(&length, 0));
    EXPECT_EQ(length, 2000u);
    EXPECT_FALSE(sound->GetLength(&length, 2));
    EXPECT_EQ(sound->GetSystem(), &m_system);
}

TEST_F(QelSoundSystem, GroupsFormOneTreeUnderMaster)
{
    ASSERT_TRUE(StartSystem());
    Sdk::CSoundChannelGroup* master = m_system.GetMasterChannelGroup();
    ASSERT_NE(master, nullptr);
    // The caller owns the group objects. As locals of the test body they are destroyed before the
    // fixture tears down the system they belong to.
    std::unique_ptr<Sdk::CSoundChannelGroup> music(m_system.CreateChannelGroup("Music"));
    std::unique_ptr<Sdk::CSoundChannelGroup> battle(m_system.CreateChannelGroup("Battle"));
    ASSERT_NE(music, nullptr);
    // A new group hangs directly under the master, which makes two. Adding Battle to Music moves
    // it instead of listing it twice, so the master is left with one.
    EXPECT_EQ(master->GetNumGroups(), 2);
    EXPECT_TRUE(music->AddGroup(battle.get()));
    EXPECT_EQ(master->GetNumGroups(), 1);
    EXPECT_EQ(master->GetGroup(0), music.get());
    EXPECT_EQ(music->GetNumGroups(), 1);
    EXPECT_EQ(music->GetGroup(0), battle.get());
    EXPECT_EQ(music->GetGroup(1), nullptr);
    // Battle already sits below Music, so taking Music in would close a cycle and a walk up the
    // parents would never reach the master.
    EXPECT_FALSE(battle->AddGroup(music.get()));  // no loops
    char name[Sdk::TEXT_CAPACITY];
    EXPECT_STREQ(master->GetName(name), "MASTER");
    // A volume above the range is not an error: 1.7 is stored as 1.0 and the call still succeeds.
    EXPECT_TRUE(music->SetVolume(1.7f));
    EXPECT_FLOAT_EQ(music->GetVolume(), 1.0f);
    EXPECT_EQ(music->GetSystem(), &m_system);
}

TEST_F(QelSoundSystem, ChannelSettersClampAndVolumesMultiplyUpTheTree)
{
    ASSERT_TRUE(StartSystem());
    Sdk::CSound* sound = MemorySound(MonoWav(44100));
    Sdk::CSoundChannelXAudio* channel = Play(sound);
    ASSERT_NE(channel, nullptr);
    // Out-of-range values are pulled to the nearest limit instead of being refused. The limits are
    // 0 to 1 for volume, 0 to 256 for priority and 1,000 to 200,000 for frequency.
    EXPECT_TRUE(channel->SetVolume(1.5f));
    EXPECT_FLOAT_EQ(channel->GetVolume(), 1.0f);
    channel->SetVolume(-0.2f);
    EXPECT_FLOAT_EQ(channel->GetVolume(), 0.0f);
    channel->SetPriority(300);
    EXPECT_EQ(channel->GetPriority(), 256);
    channel->SetPriority(-5);
    EXPECT_EQ(channel->GetPriority(), 0);
    channel->SetFrequency(500.0f);
    EXPECT_FLOAT_EQ(channel->GetFrequency(), 1000.0f);
    channel->SetFrequency(250000.0f);
    EXPECT_FLOAT_EQ(channel->GetFrequency(), 200000.0f);

    std::unique_ptr<Sdk::CSoundChannelGroup> group(m_system.CreateChannelGroup("Fx"));
    group->SetVolume(0.5f);
    m_system.GetMasterChannelGroup()->SetVolume(0.8f);
    channel->SetVolume(1.0f);
    // The effective volume is the product along the path to the root: channel 1.0 times Fx 0.5
    // times master 0.8 gives 0.4. Both group volumes were set before the channel joined, so
    // joining has to take in values that already exist.
    EXPECT_TRUE(channel->SetChannelGroup(group.get()));
    EXPECT_EQ(channel->GetChannelGroup(), group.get());
    EXPECT_FLOAT_EQ(channel->GetLibraryChannel()->GetEffectiveVolume(), 0.4f);
    EXPECT_EQ(group->GetNumChannels(), 1);
    EXPECT_EQ(group->GetChannel(0), channel);
    EXPECT_EQ(group->GetChannel(1), nullptr);

    EXPECT_TRUE(channel->IsPlaying());
    EXPECT_TRUE(channel->SetPaused(false));  // playing already: nothing changes
    EXPECT_TRUE(channel->IsPlaying());
    EXPECT_TRUE(channel->SetPaused(true));
    EXPECT_TRUE(channel->GetPaused());
    EXPECT_TRUE(channel->SetPaused(true));  // paused already
    EXPECT_TRUE(channel->GetPaused());
    EXPECT_EQ(channel->GetCurrentSound(), sound);
    EXPECT_TRUE(channel->IsValid(0));
}

TEST_F(QelSoundSystem, AudibilityOfA3DChannelFallsFromMinToMaxDistance)
{
    ASSERT_TRUE(StartSystem());
    const Math::LocalVector3 origin;
    Math::LocalVector3 front;
    front.x = 1.0f;
    Math::LocalVector3 top;
    top.z = 1.0f;
    ASSERT_TRUE(m_system.Set3DListener(0, &origin, &origin, &front, &top));
    Sdk::CSoundChannelXAudio* channel = Play(MemorySound(MonoWav(44100), Sdk::MODE_3D));
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->Set3DMinMaxDistance(1.0f, 100.0f));
    struct Case
    {
        float distance;
        float audibility;
    };
    // Audibility falls linearly between the two distances. 120 lies beyond the maximum of 100 and
    // gives 0; 50 gives (100 - 50) / (100 - 1), about 0.505; 0.5 is nearer than the minimum of 1
    // and gives full audibility.
    for (const Case& c : {Case{120.0f, 0.0f}, Case{50.0f, 50.0f / 99.0f}, Case{0.5f, 1.0f}})
    {
        Math::LocalVector3 position;
        position.x = c.distance;
        EXPECT_TRUE(channel->Set3DAttributes(&position, nullptr));
        EXPECT_NEAR(channel->GetLibraryChannel()->GetAudibility(), c.audibility, 1e-6f) << c.distance;
    }
    EXPECT_TRUE(channel->Set3DMinMaxDistance(0.0f, 50.0f));
    EXPECT_TRUE(channel->Set3DMinMaxDistance(5.0f, 60.0f));  // answers that it plays, but is ignored
    // Starting from -1 means that a getter which writes nothing cannot pass for the expected
    // minimum of 0.
    float minDistance = -1.0f;
    float maxDistance = -1.0f;
    channel->Get3DMinMaxDistance(&minDistance, &maxDistance);
    EXPECT_EQ(minDistance, 0.0f);
    EXPECT_EQ(maxDistance, 50.0f);
    // The 3D pass runs on the refilled channels without fault.
    EXPECT_TRUE(Housekeep());
    EXPECT_TRUE(Housekeep());
}

// A 3D channel's emitter starts with the listener's facing; what is set afterwards is what the emitter holds.
TEST_F(QelSoundSystem, A3DChannelsEmitterFacingStartsAsTheListenersAndTakesWhatIsSet)
{
    ASSERT_TRUE(StartSystem());
    const Math::LocalVector3 origin;
    // This facing differs from the X front and Z top used in the audibility case, so a fixed
    // default of that kind could not pass for a copy of the listener's.
    const Math::LocalVector3 listenerFront{0.0f, 1.0f, 0.0f};
    const Math::LocalVector3 listenerTop{0.0f, 0.0f, -1.0f};
    ASSERT_TRUE(m_system.Set3DListener(0, &origin, &origin, &listenerFront, &listenerTop));
    Sdk::CSoundChannelXAudio* channel = Play(MemorySound(MonoWav(44100), Sdk::MODE_3D));
    ASSERT_NE(channel, nullptr);
    Math::LocalVector3 front;
    Math::LocalVector3 top;
    ASSERT_TRUE(channel->Get3DOrientation(&front, &top));
    EXPECT_EQ(front, listenerFront);
    EXPECT_EQ(top, listenerTop);

    // The position is set before the orientation so that the last check can show that the
    // orientation calls leave it alone.
    const Math::LocalVector3 placed{7.0f, 0.0f, 0.0f};
    ASSERT_TRUE(channel->Set3DAttributes(&placed, nullptr));
    const Math::LocalVector3 alongX{1.0f, 0.0f, 0.0f};
    const Math::LocalVector3 up{0.0f, 0.0f, 1.0f};
    EXPECT_TRUE(channel->Set3DOrientation(&alongX, &up));
    const Math::LocalVector3 otherTop{0.0f, 1.0f, 0.0f};
    // A null pointer means that this vector is kept, so one call can replace the top alone. The
    // front read back afterwards must still be the one from the call before.
    EXPECT_TRUE(channel->Set3DOrientation(nullptr, &otherTop));  // the front stays
    QelSound::Vector3 libraryFront{};
    QelSound::Vector3 libraryTop{};
    ASSERT_TRUE(channel->GetLibraryChannel()->Get3DOrientation(&libraryFront, &libraryTop));
    EXPECT_EQ(libraryFront.x, 1.0f);
    EXPECT_EQ(libraryFront.y, 0.0f);
    EXPECT_EQ(libraryFront.z, 0.0f);
    ASSERT_TRUE(channel->Get3DOrientation(&front, &top));
    EXPECT_EQ(front, alongX);
    EXPECT_EQ(top, otherTop);
    // The position is another field of the same emitter.
    Math::LocalVector3 position;
    ASSERT_TRUE(channel->Get3DAttributes(&position, nullptr));
    EXPECT_EQ(position, placed);
    EXPECT_TRUE(Housekeep());
}

TEST_F(QelSoundSystem, SoundsThatCannotPlayLeaveNoChannelBehind)
{
    ASSERT_TRUE(StartSystem());
    struct Case
    {
        const char* name;
        TestSupport::WavFields fields;
        std::uint32_t flags;
    };
    std::vector<Case> cases;
    // Each case spoils one field of an otherwise default header. The reset to {} in between keeps
    // an earlier fault from carrying over and hiding which field caused the refusal.
    TestSupport::WavFields fields;
    fields.blockAlign = 0;
    cases.push_back({"block align 0", fields, 0});
    fields = {};
    fields.bits = 0;
    cases.push_back({"0 bits", fields, 0});
    fields = {};
    fields.bits = 12;
    cases.push_back({"12 bits", fields, 0});
    fields = {};
    fields.channels = 9;
    cases.push_back({"9 channels", fields, 0});
    fields = {};
    fields.rate = 500;
    cases.push_back({"500 Hz", fields, 0});
    fields = {};
    // The only case with a flag: three channels are tried together with 3D mode, while the others
    // are played without it.
    fields.channels = 3;
    cases.push_back({"3D of 3 channels", fields, Sdk::MODE_3D});
    fields = {};
    // Copies just the four letters, without the terminating zero, since the field is a bare
    // four-byte tag.
    std::memcpy(fields.riff, "RIFX", 4);
    cases.push_back({"no magic", fields, 0});
    for (const Case& c : cases)
    {
        // Creation succeeds even with a spoiled header, because the data is first examined when a
        // play opens a reader. The failure therefore has to show at Play.
        Sdk::CSound* sound = MemorySound(TestSupport::MakeWav(c.fields, Bytes(4096, 0)), c.flags);
        ASSERT_NE(sound, nullptr) << c.name;
        // gtest allows one stderr capture at a time, so each turn must fetch its text before the
        // next one starts. The checks in between do not leave the function, which guarantees that.
        testing::internal::CaptureStderr();
        EXPECT_EQ(Play(sound), nullptr) << c.name;
        EXPECT_NE(testing::internal::GetCapturedStderr(), "") << c.name;
        // A refused play must hand back whatever it had taken by then. Counting inside the loop
        // makes a leak name the case that caused it.
        EXPECT_EQ(QelSound::GetChannelsInUse(), 0u) << c.name;
        EXPECT_EQ(QelSound::GetLiveVoiceCount(), 0u) << c.name;
    }
    // The Vorbis path has to refuse nine channels as well, and here the message itself is checked,
    // so that a failure for some other reason does not count.
    const Bytes nineChannels = TestSupport::MakeVorbis(9, 44100, TestSupport::SineFloat(200.0, 0.2, 4410, 9));
    Sdk::CSound* vorbis = MemorySound(nineChannels);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Play(vorbis), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot play format"), std::string::npos);
    EXPECT_EQ(QelSound::GetChannelsInUse(), 0u);
}

TEST_F(QelSoundSystem, ReleasingWithChannelsPlayingAndJustStoppedPoolsThemAll)
{
    Sdk::CSoundSystemSettings settings;
    // Real voices are the sum of the first two settings, 3 + 3 = 6, and 4 virtual ones come on
    // top. Of 15 plays, 10 can therefore stay active and 5 must be stopped.
    settings.voices = 3;
    settings.extraVoices = 3;
    settings.virtualVoices = 4;
    ASSERT_TRUE(StartSystem(settings));
    Sdk::CSound* sound = MemorySound(MonoWav(44100));
    for (int i = 0; i < 15; ++i)
        ASSERT_NE(Play(sound), nullptr);
    ASSERT_TRUE(Housekeep());
    EXPECT_EQ(ReleaseListSize(), 5u);  // beyond the 6 real and 4 virtual voices
    // The getter does not lock by itself and the sound thread may be in a pass, so the list is
    // read between Lock and Unlock.
    Thread().Lock();
    EXPECT_EQ(Thread().GetActiveListUnsafe().Num(), 10u);
    Thread().Unlock();

    ASSERT_TRUE(m_system.Release());
    // Release has to collect both kinds: the ten channels still active and the five waiting in the
    // release list.
    EXPECT_EQ(QelSound::GetChannelsInUse(), 0u);
    EXPECT_EQ(QelSound::GetCallbacksInUse(), 0u);
    EXPECT_EQ(QelSound::GetLiveVoiceCount(), 0u);
    const Math::LocalVector3 position;
    // The client channels outlive the system. Their library pointer is null by now, and each call
    // must answer false instead of reaching through it.
    for (auto& channel : m_channels)
    {
        EXPECT_EQ(channel->GetLibraryChannel(), nullptr);
        EXPECT_FALSE(channel->IsPlaying());
        EXPECT_FALSE(channel->SetVolume(0.5f));
        EXPECT_FALSE(channel->SetFrequency(22050.0f));
        EXPECT_FALSE(channel->SetPriority(3));
        EXPECT_FALSE(channel->SetPaused(true));
        EXPECT_FALSE(channel->Set3DAttributes(&position, &position));
        EXPECT_FALSE(channel->Set3DOrientation(&position, &position));
        EXPECT_FALSE(channel->Set3DMinMaxDistance(1.0f, 2.0f));
        EXPECT_FALSE(channel->SetChannelGroup(nullptr));
    }
    EXPECT_FALSE(m_sounds.front()->Release());  // its library sound went with the system
}

// With the limits of the game's defaults: 64 real, 16 virtual, 16 refilled per pass.
TEST_F(QelSoundSystem, HousekeepingRanksChannelsByPriorityAndAudibility)
{
    ASSERT_TRUE(StartSystem());
    Sdk::CSound* sound = MemorySound(MonoWav(44100));
    std::vector<Sdk::CSoundChannelXAudio*> channels;
    // A lower number ranks higher. Of the hundred channels, 0 to 63 become real, 64 to 79 virtual,
    // and 80 to 99 are stopped.
    for (int priority = 0; priority < 100; ++priority)
    {
        channels.push_back(Play(sound));
        ASSERT_NE(channels.back(), nullptr);
        channels.back()->SetPriority(priority);
    }
    // Almost silent but still high in priority: channel 5 keeps its real voice, yet the refill
    // passes over it in favour of a louder one.
    channels[5]->SetVolume(0.02f);
    ASSERT_TRUE(Housekeep());
    // Taken after the first pass, while even the stopped channels still have their library
    // channel. The second pass pools those, and the client's pointer turns null.
    std::vector<QelSound::CSoundChannelXAudio*> library;
    for (auto* channel : channels)
        library.push_back(channel->GetLibraryChannel());
    int refilled = 0;
    for (int priority = 0; priority < 100; ++priority)
    {
        QelSound::CSoundChannelXAudio* channel = library[priority];
        ASSERT_NE(channel, nullptr);
        // Opening a reader consumes the 44 header bytes, so a position beyond 44 means that
        // samples were read for a refill.
        const bool wasRefilled = channel->GetReader()->GetReadPosition() > 44;
        refilled += wasRefilled ? 1 : 0;
        if (priority < 80)
        {
            EXPECT_EQ(channel->GetState(), QelSound::CSoundChannelXAudio::STATE_PLAYING) << priority;
            EXPECT_EQ(channel->IsVirtual(), priority >= 64) << priority;
        }
        else
            EXPECT_EQ(channel->GetState(), QelSound::CSoundChannelXAudio::STATE_STOPPED) << priority;
        // Priorities 0 to 16 are 17 channels; without the quiet number 5 that leaves exactly the
        // 16 refills of one pass.
        EXPECT_EQ(wasRefilled, priority <= 16 && priority != 5) << priority;
    }
    EXPECT_EQ(refilled, 16);
    EXPECT_EQ(m_system.GetAudibleChannelCount(), 16);
    EXPECT_EQ(QelSound::GetChannelsInUse(), 100u);
    ASSERT_TRUE(Housekeep());
    EXPECT_EQ(QelSound::GetChannelsInUse(), 80u);  // the stopped ones are pooled at the next housekeeping
    EXPECT_EQ(channels[99]->GetLibraryChannel(), nullptr);
    EXPECT_FALSE(channels[99]->IsPlaying());
}

TEST_F(QelSoundSystem, WithoutAnUpdatedVoiceCountTheQualityLevelDecides)
{
    Sdk::CSoundSystemSettings settings;
    // Zero means no fixed number, so the refill limit comes from the quality level, which is 16 at
    // level 1. The 30 channels fit into the real voices, so none is stopped and each still has a
    // reader to look at.
    settings.updatedVoices = 0;
    ASSERT_TRUE(StartSystem(settings));
    m_system.SetVoiceQuality(1);
    Sdk::CSound* sound = MemorySound(MonoWav(44100));
    for (int i = 0; i < 30; ++i)
        ASSERT_NE(Play(sound), nullptr);
    ASSERT_TRUE(Housekeep());
    int refilled = 0;
    for (auto& channel : m_channels)
        refilled += channel->GetLibraryChannel()->GetReader()->GetReadPosition() > 44 ? 1 : 0;
    EXPECT_EQ(refilled, 16);
    EXPECT_EQ(m_system.GetAudibleChannelCount(), 16);
}

TEST_F(QelSoundSystem, StoppedChannelsAreQueuedOnceAndCollectedOnlyOnUpdates)
{
    ASSERT_TRUE(StartSystem());
    Sdk::CSoundChannelXAudio* channel = Play(MemorySound(MonoWav(44100)));
    ASSERT_NE(channel, nullptr);
    // Stopping twice succeeds both times but must enter the channel once, since a second entry
    // would pool the same library channel twice.
    EXPECT_TRUE(channel->Stop());
    EXPECT_TRUE(channel->Stop());
    EXPECT_EQ(ReleaseListSize(), 1u);
    Win32::Sleep(30);  // passes run, but no housekeeping without Update
    EXPECT_EQ(QelSound::GetChannelsInUse(), 1u);
    EXPECT_EQ(ReleaseListSize(), 1u);
    ASSERT_TRUE(Housekeep());
    EXPECT_EQ(QelSound::GetChannelsInUse(), 0u);
    EXPECT_EQ(channel->GetLibraryChannel(), nullptr);
}

TEST_F(QelSoundSystem, AWavWithoutSamplesPlaysEndsAndIsPooled)
{
    ASSERT_TRUE(StartSystem());
    // A header without samples is still playable: Play returns a channel, which then reaches its
    // end and is pooled without a call to Stop.
    Sdk::CSoundChannelXAudio* channel = Play(MemorySound(TestSupport::MakeWav({}, {})));
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(PumpUntil([] { return QelSound::GetChannelsInUse() == 0; }));
    EXPECT_FALSE(channel->IsPlaying());
    EXPECT_EQ(QelSound::GetLiveVoiceCount(), 0u);
}

TEST_F(QelSoundSystem, ALoopingStreamHeldBackAtItsRestartWaitsThenPlaysFromItsFirstSample)
{
    ASSERT_TRUE(StartSystem());
    auto* stream = new TestSupport::CHeldBackStream(MonoWav(2205));  // 50 ms
    Sdk::CSound* sound = m_system.CreateEmptySound("held back");
    m_sounds.emplace_back(sound);
    m_system.RecreateSound(sound, nullptr, Sdk::MODE_STREAM | Sdk::MODE_LOOP, 0, stream);
    ASSERT_EQ(sound->GetStreamFile(), stream);
    Sdk::CSoundChannelXAudio* channel = Play(sound);
    ASSERT_NE(channel, nullptr);
    QelSound::CSoundChannelXAudio* library = channel->GetLibraryChannel();
    // This predicate also acts. It finds the reader at its end and cuts off the data under one
    // hold of the library lock, so the sound thread cannot restart the loop in between. The reader
    // may be missing, hence the null check.
    auto readerAtEnd = [&] {
        QelSound::MT::CScopeLock lock(Library().GetLock());
        if (library->GetReader() == nullptr || !library->GetReader()->IsEnd())
            return false;
        stream->m_available = 0;  // the restart finds nothing yet
        return true;
    };
    ASSERT_TRUE(PumpUntil(readerAtEnd));
    // Finding no data at the restart, the channel goes to ENDED and not to STOPPED. It must hold
    // that state through the further passes below, because a stopped channel would be pooled and
    // could not resume.
    ASSERT_TRUE(PumpUntil([&] { return library->GetState() == QelSound::CSoundChannelXAudio::STATE_ENDED; }));
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE(Housekeep());
        EXPECT_EQ(library->GetState(), QelSound::CSoundChannelXAudio::STATE_ENDED);
    }
    std::size_t readsBefore = 0;
    {
        // The count is taken and the data released under one lock, so every read recorded from
        // this index on happened with data available again.
        QelSound::MT::CScopeLock lock(Library().GetLock());
        readsBefore = stream->m_reads.size();
        stream->m_available = SIZE_MAX;
    }
    ASSERT_TRUE(PumpUntil([&] {
        QelSound::MT::CScopeLock lock(Library().GetLock());
        // Each record holds the offset and the number of bytes obtained. Waiting for a non-empty
        // read at 44 means that the first sample has really been delivered.
        for (std::size_t i = readsBefore; i < stream->m_reads.size(); ++i)
            if (stream->m_reads[i].first == 44 && stream->m_reads[i].second > 0)
                return true;
        return false;
    }));
    QelSound::MT::CScopeLock lock(Library().GetLock());
    // After the restart: the magic and the header from the start, then the samples from the first one on.
    std::size_t firstSampleRead = 0;
    // Skips empty reads and those inside the header, then stops at the first one that reached
    // samples. The wait above would also accept a read at 44 that came after one further on, say
    // at 300; this search would find 300 and fail.
    for (std::size_t i = readsBefore; i < stream->m_reads.size(); ++i)
        if (stream->m_reads[i].second > 0)
        {
            if (stream->m_reads[i].first >= 44)
            {
                firstSampleRead = stream->m_reads[i].first;
                break;
            }
        }
    EXPECT_EQ(firstSampleRead, 44u);
    EXPECT_NE(library->GetState(), QelSound::CSoundChannelXAudio::STATE_STOPPED);
}

// The engine's first reference starts SDL's audio and its last stops it; with nothing else holding SDL's events
// that starts and tears down SDL's event queue, which a render thread pumps meanwhile. Unserialised, the pump locked
// the queue's freed mutex now and then: glibc aborted on it, or the pump hung for good.
TEST_F(QelSoundSystem, EnginesComingAndGoingBesideAWindowPumpLeaveSdlsEventQueueWhole)
{
    // Atomics, because the pump thread and the test thread both use them without a lock.
    std::atomic<bool> stop{false};
    std::atomic<int> pumps{0};
    std::thread pump([&] {
        while (!stop.load())
        {
            Win32::PumpWindowEvents();
            pumps.fetch_add(1);
        }
    });
    for (int cycle = 0; cycle < 50; ++cycle)
    {
        // The fixture's own system is never initialized here, so each local one holds the first
        // and the last engine reference. Every cycle thus starts and stops SDL's audio once, fifty
        // times in all, beside the running pump.
        Sdk::CSoundSystemXAudio system;
        ASSERT_TRUE(system.InitMinimal(0)) << "cycle " << cycle;
        ASSERT_TRUE(system.Release()) << "cycle " << cycle;
    }
    stop.store(true);
    pump.join();
    // Shows that the pump ran at all; without it the cycles would have had nothing to collide
    // with.
    EXPECT_GT(pumps.load(), 0);
}
}
