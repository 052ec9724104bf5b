/*
 * Plays sounds through the manager and checks which starts it admits, what state an instance is in
 * and what reached the fake channel. A test takes a ticket for a sheet record, edits its group's
 * parameters or the fog if needed, plays, lets time pass with Frame and then looks at the
 * instances. A successful start normally moves the ticket's m_nextStart past the sound's length,
 * so tests that start a ticket again at once set it to 0. Fake sounds last 1000 ms and their
 * channels do not end alone; an ending comes from the manager's timing, a stop or a cleared
 * m_valid.
 */
#include "SoundManagerFixture.h"

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace
{
using TestSupport::FakeChannel;
using TestSupport::FakeSoundActor;

class SoundManagerPlay : public TestSupport::SoundManagerFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }
    Sdk::CSoundTicket* Level() { return Ticket("sound_GUI_LvlUp.sound"); }
    static CSoundTicket* T(Sdk::CSoundTicket* ticket) { return static_cast<CSoundTicket*>(ticket); }
};

TEST_F(SoundManagerPlay, AdmitsAtMost128InstancesAndOneEndingAdmitsTheNext)
{
    Sdk::CSoundTicket* ticket = Level();
    // Far above 128, so that the refusal below comes from the manager's overall limit and not from
    // the group's.
    GroupParams("Level up").maxInstances = 1000;
    for (int i = 0; i < 128; ++i)
    {
        T(ticket)->m_nextStart = 0;
        ASSERT_TRUE(m_manager.Play(ticket)) << i;
    }
    T(ticket)->m_nextStart = 0;
    EXPECT_FALSE(m_manager.Play(ticket));
    ChannelOf(m_manager.GetInstances().front())->m_valid = false;  // collected by the library
    // One millisecond is too short for a sound of 1000 ms to end, so the invalid channel's
    // instance is the one that goes: 128 - 1 = 127.
    Frame(1);
    EXPECT_EQ(m_manager.GetInstances().size(), 127u);
    T(ticket)->m_nextStart = 0;
    EXPECT_TRUE(m_manager.Play(ticket));
}

TEST_F(SoundManagerPlay, A3DSoundNeedsAnActorOrAPositionA2DSoundNeither)
{
    Sdk::CSoundTicket* sword = Ticket("Sfx_SwordSwing");
    EXPECT_FALSE(m_manager.Play(sword));
    // Works without resetting m_nextStart, so the refused play above must not have moved it.
    EXPECT_TRUE(m_manager.PlayAt(sword, {1, 2, 3}));
    FakeSoundActor actor({4, 5, 6});
    T(sword)->m_nextStart = 0;
    EXPECT_TRUE(m_manager.PlayOn(sword, &actor));
    EXPECT_EQ(ChannelOf(m_manager.GetInstances().back())->m_position, (Math::LocalVector3{4, 5, 6}));
    EXPECT_TRUE(m_manager.Play(Level()));
}

TEST_F(SoundManagerPlay, AHiddenRequestIsRefusedOrFiledOnceAndStartsWhenRevealed)
{
    Sdk::CSoundTicket* sword = Ticket("Sfx_SwordSwing");
    m_fog.m_enabled = true;  // no circle: everything hidden
    const Math::LocalVector3 there{20, 20, 0};
    EXPECT_FALSE(m_manager.PlayAt(sword, there));
    SoundPlayRequest request{sword, nullptr, there};
    // The second argument allows a hidden request to be filed; PlayAt just above is refused for
    // the same place.
    EXPECT_TRUE(m_manager.PlayRequest(request, true));
    EXPECT_FALSE(m_manager.PlayRequest(request, true));
    EXPECT_EQ(m_manager.GetFogCount(), 1u);
    Frame();
    EXPECT_TRUE(m_manager.GetInstances().empty());
    // Centred on the request, whose distance of 0 lies inside the radius; the next frame starts
    // the sound and empties the list.
    m_fog.m_circles.push_back({20, 20, 5});
    Frame();
    EXPECT_EQ(m_manager.GetInstances().size(), 1u);
    EXPECT_EQ(m_manager.GetFogCount(), 0u);
}

TEST_F(SoundManagerPlay, PlayInFogWaitsBeyondTheMaximumDistance)
{
    Sdk::CSoundTicket* sword = Ticket("Sfx_SwordSwing");
    EditParams("Sword swing", [](SoundParams& p) { p.playInFog = true; });
    m_fog.m_enabled = true;
    EXPECT_TRUE(m_manager.PlayAt(sword, {30.0f, 0, 0}));  // exactly at the maximum distance
    EXPECT_EQ(m_manager.GetInstances().size(), 1u);
    // The limit of 30 itself still counts as in range. This request is filed rather than refused,
    // although m_nextStart was not reset after the first start.
    EXPECT_TRUE(m_manager.PlayAt(sword, {30.01f, 0, 0}));
    EXPECT_EQ(m_manager.GetInstances().size(), 1u);
    EXPECT_EQ(m_manager.GetFogCount(), 1u);
}

TEST_F(SoundManagerPlay, ASilentCategoryAndAFutureStartRefuseAndARefusalDrawsNothing)
{
    Sdk::CSoundTicket* chant = Ticket("Sfx_ChantLoop");
    m_manager.SetGroupVolume(SOUND_CATEGORY_FX, 0.0f);
    const CSoundRandom before = m_manager.GetRandom();
    EXPECT_FALSE(m_manager.PlayAt(chant, {}));
    CSoundRandom expected = before;
    CSoundRandom after = m_manager.GetRandom();
    EXPECT_EQ(after.Next(), expected.Next());  // the ticket did not draw
    m_manager.SetGroupVolume(SOUND_CATEGORY_FX, 1.0f);

    Sdk::CSoundTicket* level = Level();
    ASSERT_TRUE(m_manager.Play(level));
    const std::uint32_t next = T(level)->m_nextStart;
    EXPECT_EQ(next, m_manager.GetTotalTime() + 1000u);  // the fake's length, no wait
    GroupParams("Level up").maxInstances = 4;
    EXPECT_FALSE(m_manager.Play(level));
    T(level)->m_nextStart = 0;
    // With the last argument true the sound starts but m_nextStart is not moved, unlike after Play
    // above.
    EXPECT_TRUE(m_manager.PlaySound(level, nullptr, nullptr, nullptr, nullptr, false, false, true));
    EXPECT_EQ(T(level)->m_nextStart, 0u);
}

// A play refused because its file has not arrived yet takes nothing: a one-file sequence still plays once the file
// is there, and a random ticket's refusal leaves the generator where it was.
TEST_F(SoundManagerPlay, APlayRefusedBeforeItsFileArrivesLeavesTheTicketAndTheGeneratorAsTheyWere)
{
    for (const char* record : {"Sfx_HexWhine", "Sfx_SwordSwing"})
    {
        SCOPED_TRACE(record);
        const DataSheet_Sound* sheet = m_manager.FindSoundSheet(record);
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(m_manager.LoadSound(sheet));
        Sdk::CSoundTicket* ticket = m_manager.CreateTicketForSheet(sheet);
        ASSERT_NE(ticket, nullptr);
        // Registered by hand because the test bypasses Ticket, which would run a frame and make
        // the sound ready.
        m_tickets.push_back(ticket);
        const std::uint32_t before = m_manager.GetRandom().GetState();
        EXPECT_FALSE(m_manager.PlayAt(ticket, {1, 2, 3}));  // the loaded file becomes a sound in the next frame
        EXPECT_EQ(m_manager.GetRandom().GetState(), before);
        Frame();
        EXPECT_TRUE(m_manager.PlayAt(ticket, {1, 2, 3}));
    }
}

// The library refuses a sound still empty with a line: a play before the file's data arrived does not ask it. The
// menu music streams and waits for its open, then starts; a memory sound's play is refused until its file is in.
TEST_F(SoundManagerPlay, APlayBeforeTheDataArrivesAsksTheLibraryNothingAndAStreamStartsOnceOpen)
{
    // Posted work now waits for RunAll, so the frame before it shows the state with the open or
    // load still pending.
    m_loading.m_immediate = false;
    struct Case
    {
        const char* record;
        bool startsOnArrival;
    };
    for (const Case& c : {Case{"sound_Music_Menu.sound", true}, Case{"Sfx_HexWhine", false}})
    {
        SCOPED_TRACE(c.record);
        const DataSheet_Sound* sheet = m_manager.FindSoundSheet(c.record);
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(m_manager.LoadSound(sheet));
        Sdk::CSoundTicket* ticket = m_manager.CreateTicketForSheet(sheet);
        ASSERT_NE(ticket, nullptr);
        m_tickets.push_back(ticket);
        EXPECT_FALSE(m_manager.PlayAt(ticket, {1, 2, 3}));
        Frame();  // nothing has arrived yet
        EXPECT_FALSE(m_manager.IsTicketPlaying(ticket));
        m_loading.RunAll();
        Frame();
        EXPECT_EQ(m_manager.IsTicketPlaying(ticket), c.startsOnArrival);
        EXPECT_EQ(m_system->m_emptyPlays, 0);
        T(ticket)->m_nextStart = 0;
        EXPECT_EQ(m_manager.PlayAt(ticket, {1, 2, 3}), !c.startsOnArrival);  // one instance of the music at most
        m_manager.StopAllSounds();
    }
}

TEST_F(SoundManagerPlay, TheHeartbeatsNextStartWaitsBetweenItsWaitsAfterItsEnd)
{
    Sdk::CSoundTicket* heart = Ticket("Sfx_Heartbeat");
    std::set<std::uint32_t> waits;
    for (int i = 0; i < 20; ++i)
    {
        T(heart)->m_nextStart = 0;
        m_manager.StopNow(heart);
        ASSERT_TRUE(m_manager.Play(heart));
        // The start time less now and the 1000 ms length leaves the wait: a next start 3200 ms
        // ahead gives 2200. The arithmetic is unsigned, so a start before the sound's end would
        // wrap to a huge number and break the upper bound.
        const std::uint32_t wait = T(heart)->m_nextStart - m_manager.GetTotalTime() - 1000u;
        EXPECT_GE(wait, 1500u);
        EXPECT_LE(wait, 3000u);
        waits.insert(wait);
    }
    EXPECT_GT(waits.size(), 1u);
}

TEST_F(SoundManagerPlay, FrequencyRangesAndMusic)
{
    Sdk::CSoundTicket* sword = Ticket("Sfx_SwordSwing");
    ASSERT_TRUE(m_manager.PlayAt(sword, {}));
    EXPECT_FLOAT_EQ(ChannelOf(m_manager.GetInstances().back())->m_frequency, 44100.0f);
    EditParams("Sword swing", [](SoundParams& p) {
        p.frequencyMin = 22050.0f;
        p.frequencyMax = 44100.0f;
    });
    for (int i = 0; i < 3; ++i)
    {
        T(sword)->m_nextStart = 0;
        ASSERT_TRUE(m_manager.PlayAt(sword, {}));
        const float hz = ChannelOf(m_manager.GetInstances().back())->m_frequency;
        EXPECT_GE(hz, 22050.0f);
        EXPECT_LE(hz, 44100.0f);
    }
    Sdk::CSoundTicket* music = Ticket("Music_Battle");
    EditParams("Battle music", [](SoundParams& p) {
        p.frequencyMin = 22050.0f;
        p.frequencyMax = 30000.0f;
    });
    ASSERT_TRUE(m_manager.Play(music));
    EXPECT_EQ(ChannelOf(m_manager.GetInstances().back())->m_frequencySets, 0);
}

TEST_F(SoundManagerPlay, ANewSpeakerSoundFadesTheRunningOneOut)
{
    Sdk::CSoundTicket* voice = Ticket("Voice_Briefing");
    // A fade keeps the first instance in the list while it goes out, and two instances are allowed
    // so that the second start is admitted.
    EditParams("Briefing voice", [](SoundParams& p) {
        p.fadeOut = 0.5f;
        p.maxInstances = 2;
    });
    ASSERT_TRUE(m_manager.Play(voice));
    T(voice)->m_nextStart = 0;
    ASSERT_TRUE(m_manager.Play(voice));
    ASSERT_EQ(m_manager.GetInstances().size(), 2u);
    // Across these tests state 1 is seen during a start delay, 2 while fading in, 3 while playing,
    // 4 during a stop delay and 5 while fading out.
    EXPECT_EQ(m_manager.GetInstances().front()->state, 5);
    EXPECT_EQ(m_manager.GetInstances().back()->state, 3);
}

TEST_F(SoundManagerPlay, PauseDimsTheGlobalGroupAndPausesEffects)
{
    Sdk::CSoundTicket* level = Level();
    ASSERT_TRUE(m_manager.Play(level));
    FakeChannel* channel = ChannelOf(Only());
    m_manager.SetGroupVolume(SOUND_CATEGORY_SPEAKER, 0.9f);
    m_manager.Pause();
    EXPECT_FALSE(channel->m_paused);
    Frame(100);
    // The group falls by 0.025 per 100 ms: 1 frame gives 0.975, 10 give 0.75 and 20 give 0.5.
    // Resume climbs back at the same rate, so 20 frames return it to 1.
    EXPECT_NEAR(m_manager.GetGroupVolume(SOUND_CATEGORY_GLOBAL), 0.975f, 1e-6f);
    EXPECT_TRUE(channel->m_paused);
    Frames(9, 100);
    EXPECT_NEAR(m_manager.GetGroupVolume(SOUND_CATEGORY_GLOBAL), 0.75f, 1e-5f);
    Frames(10, 100);
    EXPECT_NEAR(m_manager.GetGroupVolume(SOUND_CATEGORY_GLOBAL), 0.5f, 1e-5f);
    m_manager.Resume();
    Frame(100);
    // The pointer is still good after 2 s of paused frames, although the sound lasts 1 s: paused
    // time must not end the instance.
    EXPECT_FALSE(channel->m_paused);
    Frames(19, 100);
    EXPECT_NEAR(m_manager.GetGroupVolume(SOUND_CATEGORY_GLOBAL), 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(m_manager.GetGroupVolume(SOUND_CATEGORY_SPEAKER), 0.9f);
    EXPECT_FLOAT_EQ(m_manager.GetGroupVolume(SOUND_CATEGORY_MUSIC), 1.0f);
}

TEST_F(SoundManagerPlay, TheListenerFollowsItsSmoothedPositionAndKeepsAValidFacing)
{
    Frame();
    EXPECT_EQ(m_system->m_listenerFront, (Math::LocalVector3{1, 0, 0}));  // before any facing
    EXPECT_EQ(m_system->m_listenerTop, (Math::LocalVector3{0, 0, -1}));
    m_manager.Release();
    ASSERT_TRUE(Start());
    m_manager.SetListener({10, 0, 0}, {0, 1, 0});
    m_manager.SetListener({NAN, 0, 0}, {1, 0, 0});  // changes nothing
    Frame();
    // The listener is placed 0.6 ahead of the given position along its facing: (10, 0, 0) facing y
    // becomes (10, 0.6, 0).
    EXPECT_EQ(m_system->m_listenerPosition, (Math::LocalVector3{10, 0.6f, 0}));
    EXPECT_EQ(m_system->m_listenerFront, (Math::LocalVector3{0, 1, 0}));
    EXPECT_EQ(m_system->m_listenerTop, (Math::LocalVector3{0, 0, -1}));
    for (const Math::LocalVector3 bad : {Math::LocalVector3{0, 0, 1}, Math::LocalVector3{0, 0, 0},
                                         Math::LocalVector3{INFINITY, 1, 0}})
    {
        m_manager.SetListener({10, 0, 0}, bad);  // the last valid front and top stay
        Frame();
        EXPECT_EQ(m_system->m_listenerFront, (Math::LocalVector3{0, 1, 0}));
        EXPECT_EQ(m_system->m_listenerTop, (Math::LocalVector3{0, 0, -1}));
    }

    m_manager.Release();
    ASSERT_TRUE(Start());
    for (int i = 1; i <= 6; ++i)
    {
        m_manager.SetListener({static_cast<float>(i), 0, 0}, {0, 0, 0});
        Frame(125);
    }
    // The mean of the last four positions, (3 + 4 + 5 + 6) / 4 = 4.5; at 125 ms a frame these span
    // 500 ms. With a zero facing no 0.6 is added.
    EXPECT_FLOAT_EQ(m_system->m_listenerPosition.x, (3 + 4 + 5 + 6) / 4.0f);
}

TEST_F(SoundManagerPlay, ASingleLoopingFileRestartsOnlyItsTime)
{
    Sdk::CSoundTicket* music = Ticket("Music_Battle");
    ASSERT_TRUE(m_manager.Play(music));  // streamed: the sound is a stream once its open landed
    SoundInstance* instance = Only();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->params->flags & 0x4u, 0x4u);
    FakeChannel* channel = ChannelOf(instance);
    Frames(21);  // 1.05 s: past the fake's 1 s
    ASSERT_EQ(m_manager.GetInstances().size(), 1u);
    // The same channel object shows that the restart made no new play; elapsed is back near 0.05
    // s.
    EXPECT_EQ(ChannelOf(Only()), channel);
    EXPECT_LT(Only()->elapsed, 0.1f);
    EXPECT_EQ(m_manager.GetRetryCount(), 0u);
}

TEST_F(SoundManagerPlay, ALoopingRandomTicketFilesARetryThatPlaysAnotherEntry)
{
    Sdk::CSoundTicket* chant = Ticket("Sfx_ChantLoop");
    ASSERT_TRUE(m_manager.PlayAt(chant, {}));
    Sdk::CSound* first = Only()->channel->GetCurrentSound();
    bool retried = false;
    // At most 60 frames, or 3 s. The empty check has to come first, because Only reports a test
    // failure when there is no instance, as between the end and the retry.
    for (int i = 0; i < 60 && (m_manager.GetInstances().empty() || Only()->channel->GetCurrentSound() == first); ++i)
    {
        Frame();
        retried = retried || m_manager.GetRetryCount() == 1;
    }
    EXPECT_TRUE(retried);
    ASSERT_EQ(m_manager.GetInstances().size(), 1u);
    EXPECT_NE(Only()->channel->GetCurrentSound(), first);
}

TEST_F(SoundManagerPlay, ReleaseTicketDestroysAtOnceOrWhenItsInstanceEnds)
{
    Sdk::CSoundTicket* idle = Level();
    // The fixture's destructor destroys the tickets it still lists; one that the manager destroys
    // itself must be taken off first.
    Forget(idle);
    m_manager.ReleaseTicket(idle, false);
    EXPECT_EQ(m_manager.FindSoundGroup("Level up"), nullptr);
    Sdk::CSoundTicket* level = Level();
    Forget(level);
    ASSERT_TRUE(m_manager.Play(level));
    m_manager.ReleaseTicket(level, false);
    // The group lives on because the released ticket is still playing; 21 frames, or 1050 ms, take
    // it past its end.
    EXPECT_NE(m_manager.FindSoundGroup("Level up"), nullptr);
    Frames(21);
    EXPECT_TRUE(m_manager.GetInstances().empty());
    EXPECT_EQ(m_manager.FindSoundGroup("Level up"), nullptr);
}

TEST_F(SoundManagerPlay, AStopWithoutDelaysLetsTheFileEndWithoutContinuation)
{
    Sdk::CSoundTicket* chant = Ticket("Sfx_ChantLoop");
    // Without a fade the stop has nothing to shorten the sound with, so the instance runs to the
    // end of its file and then files no retry, though this record otherwise does.
    EditParams("War chant", [](SoundParams& p) { p.fadeOut = 0.0f; });
    ASSERT_TRUE(m_manager.PlayAt(chant, {}));
    EXPECT_TRUE(m_manager.StopTicket(chant, false));
    EXPECT_EQ(Only()->state, 2);  // still fading in
    Frames(21);
    EXPECT_TRUE(m_manager.GetInstances().empty());
    EXPECT_EQ(m_manager.GetRetryCount(), 0u);
    EXPECT_FALSE(m_manager.IsTicketPlaying(chant));
}

// A channel's emitter starts with the listener's facing, all zero before the library's first listener set: a 3D
// start sets its own after the position, whatever the listener faces.
TEST_F(SoundManagerPlay, A3DStartFacesItsChannelAlongXWithZUpBeforeAndAfterTheFirstListenerSet)
{
    Sdk::CSoundTicket* sword = Ticket("Sfx_SwordSwing");
    // Must run right after a play: each start makes a new channel, whose m_calls then holds the
    // two setters of that start alone. The expected top of +1 in z also differs from the
    // listener's -1, so an inherited facing would not pass.
    const auto expectFacing = [&](const char* when) {
        const FakeChannel* channel = ChannelOf(m_manager.GetInstances().back());
        EXPECT_EQ(channel->m_front, (Math::LocalVector3{1, 0, 0})) << when;
        EXPECT_EQ(channel->m_top, (Math::LocalVector3{0, 0, 1})) << when;
        EXPECT_EQ(channel->m_calls, (std::vector<std::string>{"3DAttributes", "3DOrientation"})) << when;
    };
    // The loading frame set the listener already; the library's state before that is put back.
    m_system->m_listenerFront = {};
    m_system->m_listenerTop = {};
    ASSERT_TRUE(m_manager.PlayAt(sword, {1, 2, 3}));
    expectFacing("with the listener not yet set");
    m_manager.SetListener({10, 0, 0}, {0, 1, 0});
    Frame();
    ASSERT_EQ(m_system->m_listenerFront, (Math::LocalVector3{0, 1, 0}));
    T(sword)->m_nextStart = 0;
    ASSERT_TRUE(m_manager.PlayAt(sword, {4, 5, 6}));
    expectFacing("with the listener facing along y");
}

TEST_F(SoundManagerPlay, DistanceScalesA3DSound)
{
    Sdk::CSoundTicket* sword = Ticket("Sfx_SwordSwing");
    ASSERT_TRUE(m_manager.PlayAt(sword, {16, 0, 0}));
    Frame();
    // Depends on the record's own volume and distances, as no parameter is edited here: a change
    // to that data moves the expected 0.4.
    EXPECT_NEAR(ChannelOf(Only())->m_volume, 0.4f, 1e-6f);
}

TEST_F(SoundManagerPlay, FadesInAndOut)
{
    Sdk::CSoundTicket* fire = Ticket("Sfx_FireRoar");
    ASSERT_TRUE(m_manager.PlayAt(fire, {}));
    std::vector<float> volumes;
    for (int i = 0; i < 4; ++i)
    {
        Frame();
        volumes.push_back(ChannelOf(Only())->m_volume);
    }
    // Linear over four frames of 50 ms: a quarter of the full 0.9 is 0.225, and the fourth frame
    // reaches 0.9.
    const float in[] = {0.225f, 0.45f, 0.675f, 0.9f};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(volumes[static_cast<std::size_t>(i)], in[i], 1e-6f) << i;
    EXPECT_TRUE(m_manager.StopTicket(fire, false));
    // A 3D sound's volume falls by a fixed tenth of 0.9 per frame: 0.81, 0.72, 0.63.
    const float out3D[] = {0.81f, 0.72f, 0.63f};
    for (float expected : out3D)
    {
        Frame();
        EXPECT_NEAR(ChannelOf(Only())->m_volume, expected, 1e-5f);
    }
    m_manager.StopNow(fire);

    Sdk::CSoundTicket* level = Level();
    EditParams("Level up", [](SoundParams& p) {
        p.fadeOut = 0.5f;
        p.volume = 0.9f;
    });
    ASSERT_TRUE(m_manager.Play(level));
    m_manager.StopTicket(level, false);
    // For a 2D sound each frame scales the volume the last one left: 0.9 * 0.9 = 0.81, 0.81 * 0.8
    // = 0.648, 0.648 * 0.7 = 0.4536.
    const float out2D[] = {0.81f, 0.648f, 0.4536f};
    for (float expected : out2D)
    {
        Frame();
        EXPECT_NEAR(ChannelOf(Only())->m_volume, expected, 1e-5f);
    }
}

TEST_F(SoundManagerPlay, StartAndStopDelaysRunWhileTheChannelWaits)
{
    Sdk::CSoundTicket* level = Level();
    EditParams("Level up", [](SoundParams& p) {
        p.startDelay = 0.1f;
        p.stopDelay = 0.1f;
    });
    ASSERT_TRUE(m_manager.Play(level));
    EXPECT_EQ(Only()->state, 1);
    EXPECT_TRUE(ChannelOf(Only())->m_paused);
    EXPECT_FALSE(m_manager.IsTicketPlaying(level));
    // Three frames make 150 ms and pass the 100 ms delay; below they do the same for the stop
    // delay, ending the sound long before its 1000 ms.
    Frames(3);
    EXPECT_EQ(Only()->state, 3);
    EXPECT_FALSE(ChannelOf(Only())->m_paused);
    m_manager.Stop(level);
    EXPECT_EQ(Only()->state, 4);
    Frames(3);
    EXPECT_TRUE(m_manager.GetInstances().empty());
}

TEST_F(SoundManagerPlay, ADeletedActorIsNeverReadAgain)
{
    Sdk::CSoundTicket* sword = Ticket("Sfx_SwordSwing");
    auto actor = std::make_unique<FakeSoundActor>(Math::LocalVector3{3, 4, 0});
    ASSERT_TRUE(m_manager.PlayOn(sword, actor.get()));
    m_fog.m_enabled = true;
    SoundPlayRequest request{sword, actor.get(), std::nullopt};
    EXPECT_TRUE(m_manager.PlayRequest(request, true));  // waits in the fog, following the actor
    Frame();
    actor.reset();
    Frames(3);  // the sanitizers would catch a read of the freed actor
    EXPECT_EQ(Only()->position, (Math::LocalVector3{3, 4, 0}));
    // Reveals the spot the actor last held. The test asks just that the request leaves the list,
    // not that it starts.
    m_fog.m_circles.push_back({3, 4, 1});
    Frame();
    EXPECT_EQ(m_manager.GetFogCount(), 0u);
}

TEST_F(SoundManagerPlay, AnEndingInstanceThatReleasesItsTicketLetsTheWalkGoOn)
{
    Sdk::CSoundTicket* level = Level();
    Forget(level);
    Sdk::CSoundTicket* sword = Ticket("Sfx_SwordSwing");
    ASSERT_TRUE(m_manager.Play(level));
    ASSERT_TRUE(m_manager.PlayAt(sword, {}));
    m_manager.ReleaseTicket(level, false);
    // The front instance is the level sound, as it started first. Its end destroys the released
    // ticket in the middle of the update, and the sword behind it must still be reached.
    ChannelOf(m_manager.GetInstances().front())->m_valid = false;
    Frame();
    ASSERT_EQ(m_manager.GetInstances().size(), 1u);
    EXPECT_EQ(Only()->ticket, sword);
    EXPECT_GT(Only()->elapsed, 0.0f);  // the walk reached it
}

TEST_F(SoundManagerPlay, StopAllSoundsAndReleaseLeaveNothing)
{
    Sdk::CSoundTicket* sword = Ticket("Sfx_SwordSwing");
    ASSERT_TRUE(m_manager.PlayAt(sword, {}));
    ASSERT_TRUE(m_manager.Play(Level()));
    m_manager.StopAllSounds();
    EXPECT_TRUE(m_manager.GetInstances().empty());
    // A channel leaves this list in its destructor, so an empty list proves that channels were
    // deleted and not merely stopped.
    EXPECT_TRUE(m_system->m_channels.empty());
}
}
