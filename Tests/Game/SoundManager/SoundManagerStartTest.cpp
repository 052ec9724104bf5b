/*
 * Drives CSoundManager from start-up to playing and unloading sounds and checks what it leaves
 * behind: log text, system settings, channel groups, the instance pool and cached sounds. Apart
 * from one run on the library's own adapters and one check of the sheet-to-params conversion, the
 * tests use a fixture whose fake system records what the manager asked for. Configuration, system
 * factory and loading seam are set before Start. File loads are queued, so a test runs
 * m_loading.RunAll and then Frame before it relies on their results.
 */
#include "SoundManagerFixture.h"

#include "SoundManager/SoundParams.h"
#include "Support/SoundFixtures.h"

#include <cmath>

using TestSupport::FakeChannelGroup;

namespace
{
// Adds nothing to the fixture, so each test calls Start itself and can first change the config,
// the factory or the loading seam.
class SoundManagerStart : public TestSupport::SoundManagerFixture
{
};

// A plain TEST with its own manager and no system factory set, so Init goes through the system the
// manager makes by itself.
TEST(SoundManagerStartReal, LogsBothPassesOnTheLibraryAdapters)
{
    TestSupport::UseAudioDriver("dummy");
    // Declared outside the block because the log callback holds a reference to it: the string must
    // outlive the manager, which may still log while it is released or destroyed.
    std::string log;
    {
        CSoundManager manager;
        manager.SetLog([&log](const char* line) { log += line; });
        ASSERT_TRUE(manager.Init(0));
        manager.Release();
    }
    // find gives npos for a line that was never logged. The assertions on drivers and final must
    // stop the test before substr, which would throw on a start position past the end.
    const std::size_t minimal = log.find("[Sound]Minimal initializations\n");
    const std::size_t drivers = log.find("[Sound]Sound drivers\n");
    const std::size_t final = log.find("[Sound]Final initializations\n");
    const std::size_t record = log.find("[Sound]No sound record driver detected !\n");
    ASSERT_EQ(minimal, 0u) << log;
    ASSERT_NE(drivers, std::string::npos) << log;
    ASSERT_NE(final, std::string::npos) << log;
    EXPECT_LT(drivers, final);
    // One line per device between the two passes.
    const std::string devices = log.substr(drivers + 21, final - drivers - 21);
    // The 21 skipped above is the length of the drivers line: 7 for the tag, 13 for the words and
    // 1 for the newline. The slice therefore starts at the first device line and ends just before
    // the final pass.
    EXPECT_FALSE(devices.empty());
    EXPECT_EQ(devices.rfind("[Sound]", 0), 0u) << devices;
    // Position plus length equals the size of the log, so this is the last line and Release adds
    // nothing after it.
    EXPECT_EQ(record, log.size() - std::string("[Sound]No sound record driver detected !\n").size()) << log;
}

TEST_F(SoundManagerStart, AFailingPassLogsTheSystemsTextAndFails)
{
    // Ownership of the fake moves to the manager with the returned pointer, so a raw pointer is
    // kept in m_system for the test to look at.
    m_manager.SetSystemFactory([this] {
        auto system = std::make_unique<TestSupport::FakeSoundSystem>();
        system->m_failMinimal = true;
        m_system = system.get();
        return system;
    });
    EXPECT_FALSE(Start());
    // Comparing the whole log also proves that no later pass ran after the failure.
    EXPECT_EQ(m_log, "[Sound]Minimal initializations\n[Sound]Fake minimal failure\n");
}

TEST_F(SoundManagerStart, FillsTheSettingsAndMakesTheGroupsWithTheConfiguredVolumes)
{
    SoundManagerConfig config;
    // Four different volumes, so that a value sent to the wrong group shows up below.
    config.overall = 0.8f;
    config.music = 0.5f;
    config.fx = 0.7f;
    config.narrator = 0.9f;
    ASSERT_TRUE(Start(config));
    EXPECT_EQ(m_system->m_settings.driverIndex, 0);
    // Only the sum of the two voice counts is fixed here; how 64 is split between them is left
    // open.
    EXPECT_EQ(m_system->m_settings.voices + m_system->m_settings.extraVoices, 64);
    EXPECT_EQ(m_system->m_settings.virtualVoices, 16);
    EXPECT_EQ(m_system->m_settings.updatedVoices, 16);
    EXPECT_EQ(m_system->m_settings.startArgument2, 1);
    EXPECT_EQ(m_system->m_settings.startArgument3, 0);

    ASSERT_EQ(m_system->m_groups.size(), 5u);
    // Creation order matters: global comes first because music and voice take it as their parent.
    // The master group belongs to the system and is not among the five.
    const char* madeOrder[] = {"global", "music", "FX", "voice", "speaker"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m_system->m_groups[static_cast<std::size_t>(i)]->m_name, madeOrder[i]);
    // The overall volume lands on the system's master group, while the global group stays at 1.0.
    // The voice category takes the fx value, 0.7, and the narrator value, 0.9, goes to the speaker
    // category.
    EXPECT_FLOAT_EQ(m_system->m_master.GetVolume(), 0.8f);
    EXPECT_FLOAT_EQ(m_manager.GetGroupVolume(SOUND_CATEGORY_MUSIC), 0.5f);
    EXPECT_FLOAT_EQ(m_manager.GetGroupVolume(SOUND_CATEGORY_FX), 0.7f);
    EXPECT_FLOAT_EQ(m_manager.GetGroupVolume(SOUND_CATEGORY_VOICE), 0.7f);
    EXPECT_FLOAT_EQ(m_manager.GetGroupVolume(SOUND_CATEGORY_SPEAKER), 0.9f);
    EXPECT_FLOAT_EQ(m_manager.GetGroupVolume(SOUND_CATEGORY_GLOBAL), 1.0f);
    // The casts hold because these groups were made by the fake system. Speaker hangs directly
    // under master and so bypasses global.
    auto* global = static_cast<FakeChannelGroup*>(m_manager.GetChannelGroup(SOUND_CATEGORY_GLOBAL));
    EXPECT_EQ(static_cast<FakeChannelGroup*>(m_manager.GetChannelGroup(SOUND_CATEGORY_MUSIC))->m_parent, global);
    EXPECT_EQ(static_cast<FakeChannelGroup*>(m_manager.GetChannelGroup(SOUND_CATEGORY_VOICE))->m_parent, global);
    EXPECT_EQ(static_cast<FakeChannelGroup*>(m_manager.GetChannelGroup(SOUND_CATEGORY_SPEAKER))->m_parent,
              &m_system->m_master);
}

TEST_F(SoundManagerStart, SixteenPlaysAllocateNoPoolChunk)
{
    ASSERT_TRUE(Start());
    // Counted after Start, so chunks made at start-up are part of the baseline. The next line
    // shows that exactly 16 instances are free.
    const std::size_t chunks = m_manager.GetInstancePool()->GetChunkCount();
    EXPECT_EQ(m_manager.GetInstancePool()->GetTotal() - m_manager.GetInstancePool()->GetInUse(), 16);
    Sdk::CSoundTicket* ticket = Ticket("sound_GUI_LvlUp.sound");
    ASSERT_NE(ticket, nullptr);
    // Raised well above 16 so that the instance limit cannot refuse a play before the pool is used
    // up.
    GroupParams("Level up").maxInstances = 64;
    for (int i = 0; i < 16; ++i)
    {
        // All the plays happen without a frame between them, so the ticket's next start time is
        // cleared or it could hold back the repeat.
        static_cast<CSoundTicket*>(ticket)->m_nextStart = 0;
        ASSERT_TRUE(m_manager.Play(ticket)) << i;
    }
    EXPECT_EQ(m_manager.GetInstancePool()->GetChunkCount(), chunks);
    EXPECT_EQ(m_manager.GetInstancePool()->GetInUse(), 16);
}

// Builds a sheet with numbered files: two files give f0.ogg and f1.ogg, and zero leaves the list
// empty for a test to fill. The wait is in seconds. The fixed bus 2 and list mode 2 are defaults
// that the conversion test overrides case by case.
DataSheet_Sound Sheet(std::int32_t dimensions, std::uint32_t files, bool loop, bool stepLoop, float minWait)
{
    DataSheet_Sound sheet;
    sheet.m_dimensions = dimensions;
    for (std::uint32_t i = 0; i < files; ++i)
        sheet.m_files.InsertAt(i, "f" + std::to_string(i) + ".ogg");
    sheet.m_loop = loop;
    sheet.m_stepLoop = stepLoop;
    sheet.m_minWait = minWait;
    sheet.m_bus = 2;
    sheet.m_listMode = 2;
    sheet.m_maxInstances = 4;
    sheet.m_volume = 1.0f;
    sheet.m_distanceMax = 50.0f;
    return sheet;
}

// One params record is reused for all the sheets, so each conversion must overwrite what the
// previous one left in flags, category and list mode.
TEST(SoundParamsFromSheet, TurnsTheSheetsFieldsIntoFlagsModesAndCategories)
{
    SoundParams params;
    const DataSheet_Sound gapless = Sheet(2, 1, true, true, 0.0f);
    ApplySoundSheet(&gapless, params);
    // 6 is 4 + 2. The sheet below differs only in its wait of 0.5 seconds, which drops the 4 and
    // leaves 2, and the wait is stored as 500 milliseconds.
    EXPECT_EQ(params.flags, 6u);
    const DataSheet_Sound waiting = Sheet(2, 1, true, true, 0.5f);
    ApplySoundSheet(&waiting, params);
    EXPECT_EQ(params.flags, 2u);
    EXPECT_EQ(params.minWait, 500u);

    struct Case { std::int32_t bus; std::int32_t category; };
    // Buses 2, 3 and 4 map to categories 1, 2 and 3; the two values outside that range, 7 and 0,
    // fall back to category 0.
    for (const Case c : {Case{2, 1}, Case{3, 2}, Case{4, 3}, Case{7, 0}, Case{0, 0}})
    {
        DataSheet_Sound sheet = Sheet(2, 2, false, false, 0.0f);
        sheet.m_bus = c.bus;
        ApplySoundSheet(&sheet, params);
        EXPECT_EQ(params.category, c.category) << c.bus;
    }
    // One dimension together with bus 0 gives 0x21, which is 0x20 + 0x01, with neither loop bit
    // set.
    DataSheet_Sound music = Sheet(1, 2, false, false, 0.0f);
    music.m_bus = 0;
    ApplySoundSheet(&music, params);
    EXPECT_EQ(params.flags, 0x21u);
    // Modes 1 to 3 pass through unchanged, while 0 and the out-of-range 9 become 1.
    for (auto [mode, expected] : {std::pair{0, 1}, {1, 1}, {2, 2}, {3, 3}, {9, 1}})
    {
        DataSheet_Sound sheet = Sheet(2, 2, false, false, 0.0f);
        sheet.m_listMode = mode;
        ApplySoundSheet(&sheet, params);
        EXPECT_EQ(params.listMode, expected) << mode;
    }
    // What a sheet never sets keeps the record's values.
    params.startDelay = 0.25f;
    params.frequencyMin = 22050.0f;
    const DataSheet_Sound plain = Sheet(2, 2, false, false, 0.0f);
    ApplySoundSheet(&plain, params);
    EXPECT_FLOAT_EQ(params.startDelay, 0.25f);
    EXPECT_FLOAT_EQ(params.frequencyMin, 22050.0f);
    // A wait below zero is clamped, so -3 seconds is stored as 0 and not as a huge unsigned
    // number.
    DataSheet_Sound negative = Sheet(2, 2, false, false, -3.0f);
    ApplySoundSheet(&negative, params);
    EXPECT_EQ(params.minWait, 0u);
}

TEST_F(SoundManagerStart, LocalizedFileNamesFollowTheLanguage)
{
    SoundManagerConfig config;
    config.language = "de";
    ASSERT_TRUE(Start(config));
    DataSheet_Sound sheet = Sheet(1, 0, false, false, 0.0f);
    sheet.SetName("Localized.sound");
    // Nine letters plus the terminating zero make 10; the label takes ownership of the array.
    sheet.m_label.reset(new char[10]{"Localized"});
    for (const char* file : {"frVoice01.ogg", "enIntro.ogg", "french.ogg", "Voice.ogg"})
        sheet.m_files.InsertAt(sheet.m_files.Count(), file);
    ASSERT_TRUE(m_manager.LoadSoundSheet(&sheet));
    std::vector<std::string> names;
    // Names are collected in creation order, so the comparison also checks that sounds are made in
    // the order of the sheet's files.
    for (TestSupport::FakeSound* sound : m_system->m_sounds)
        names.push_back(sound->m_name);
    // A leading language code is replaced by the configured one without looking at the rest of the
    // word: french.ogg starts with fr and becomes deench.ogg. Voice.ogg has no such prefix and
    // only gains the folder.
    EXPECT_EQ(names, (std::vector<std::string>{"Sounds/deVoice01.ogg", "Sounds/deIntro.ogg", "Sounds/deench.ogg",
                                               "Sounds/Voice.ogg"}));
    m_loading.RunAll();
    Frame();
    EXPECT_TRUE(m_manager.UnloadSoundSheet(&sheet));
}

TEST_F(SoundManagerStart, NamesDifferingInCaseShareOneGroup)
{
    ASSERT_TRUE(Start());
    DataSheet_Sound first = Sheet(2, 1, false, false, 0.0f);
    first.m_label.reset(new char[12]{"Stone Crash"});
    DataSheet_Sound second = Sheet(2, 2, false, false, 0.0f);
    second.m_label.reset(new char[12]{"STONE crash"});
    ASSERT_TRUE(m_manager.LoadSoundSheet(&first));
    const std::size_t sounds = m_manager.GetCachedSoundCount();
    ASSERT_TRUE(m_manager.LoadSoundSheet(&second));
    // The second sheet lists f1.ogg as well, so the count would rise if its files were loaded. Its
    // label matches an existing group, which is used as it is and keeps the first spelling.
    EXPECT_EQ(m_manager.GetCachedSoundCount(), sounds);
    EXPECT_EQ(m_manager.FindSoundGroup("stone crash"), m_manager.FindSoundGroup("Stone Crash"));
    EXPECT_EQ(m_manager.FindSoundGroup("stone crash")->group->GetName(), "Stone Crash");
    m_loading.RunAll();
    Frame();
    // Unloading through the second sheet removes the shared group, although the first sheet was
    // never unloaded.
    EXPECT_TRUE(m_manager.UnloadSoundSheet(&second));
    EXPECT_EQ(m_manager.FindSoundGroup("Stone Crash"), nullptr);
}

TEST_F(SoundManagerStart, FindsASheetByRecordNameFirstThenByItsSoundNameInTheActivablesList)
{
    ASSERT_TRUE(Start());
    const DataSheet_Sound* byRecord = m_manager.FindSoundSheet("Sfx_StoneCrash");
    ASSERT_NE(byRecord, nullptr);
    EXPECT_STREQ(byRecord->GetName(), "Sfx_StoneCrash");
    EXPECT_EQ(m_manager.FindSoundSheet("Stone crash"), byRecord);
    EXPECT_EQ(m_manager.FindSoundSheet("stone crash"), nullptr);  // the list compares exactly
    EXPECT_EQ(m_manager.FindSoundSheet("Fire roar"), nullptr);    // a sound of no list
}

TEST_F(SoundManagerStart, ReportsEmptyAndMissingFilesAndKeepsTheRestOfTheGroup)
{
    ASSERT_TRUE(Start());
    DataSheet_Sound sheet = Sheet(2, 0, false, false, 0.0f);
    sheet.SetName("Broken.sound");
    sheet.m_label.reset(new char[7]{"Broken"});
    for (const char* file : {"", "Missing/none.ogg", "Weapons/swing_a.ogg"})
        sheet.m_files.InsertAt(sheet.m_files.Count(), file);
    // Capture spans the load, the queue run and the frame, because the messages may come from any
    // of these steps.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(m_manager.LoadSoundSheet(&sheet));
    m_loading.RunAll();
    Frame();
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("Empty sound filename for datasheet Broken.sound\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Failed to load file \n"), std::string::npos) << output;
    EXPECT_NE(output.find("File not found: Sounds/Missing/none.ogg"), std::string::npos) << output;
    EXPECT_EQ(m_manager.GetPendingLoadCount(), 0u);  // the missing file's query completed with the other

    CSoundGroup* group = m_manager.FindSoundGroup("Broken")->group.get();
    // The empty name makes no entry. The missing file keeps its place as entry 0, and the swing
    // sound is entry 1.
    ASSERT_EQ(group->GetCount(), 2);
    Sdk::CSoundTicket* ticket = m_manager.CreateTicketForSheet(&sheet);
    m_tickets.push_back(ticket);
    const Math::LocalVector3 here{0, 0, 0};
    // The missing file's sound stays empty: every play of it is refused.
    EXPECT_FALSE(m_manager.PlaySound(ticket, group->GetEntry(0), nullptr, &here, nullptr, false, false, false));
    EXPECT_TRUE(m_manager.PlaySound(ticket, group->GetEntry(1), nullptr, &here, nullptr, false, false, false));
}

TEST_F(SoundManagerStart, WithoutALoadingSeamEveryFileFailsWithOneLogLine)
{
    m_manager.SetLoading(nullptr);
    ASSERT_TRUE(Start());
    testing::internal::CaptureStderr();
    // Only the load attempt matters here, so the ticket is ignored.
    Ticket("Sfx_SwordSwing");
    Sdk::CSoundTicket* level = Ticket("sound_GUI_LvlUp.sound");
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("Failed to load file Weapons/swing_a.ogg\n"), std::string::npos);
    EXPECT_NE(output.find("Failed to load file GUI/level_up.wav\n"), std::string::npos);
    EXPECT_FALSE(m_manager.Play(level));
    const std::string line = "[Sound]No loading thread: sound files are not loaded\n";
    // Equal first and last positions mean at most one occurrence. They would also be equal if the
    // line were missing, since both would be npos, so the next check is needed too.
    EXPECT_EQ(m_log.find(line), m_log.rfind(line));
    EXPECT_NE(m_log.find(line), std::string::npos);
}
}
