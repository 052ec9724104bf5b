/*
 * Pins down the data behind a cut scene: which tracks exist, where a command is filed, when it
 * comes due, what a copy carries and what destruction reports. AddTrack and AddCommand fill the
 * unit tracks, and NextDueCommand drains them by moving a cursor. Camera tracks are numbered apart
 * from these and are read through PeekCameraKey and NextDueCameraKey. Since handing out a command
 * changes the cursor, the order of calls inside a test matters.
 */
#include "Battle/CKinematicData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
KinematicCommand Command(std::int32_t type, float timeMs)
{
    // Only type and time are chosen here. The track key read back by the tests is filled in by
    // AddCommand.
    KinematicCommand command;
    command.type = type;
    command.time = timeMs;
    return command;
}

// The keys of the commands NextDueCommand gives at that time until it gives none.
std::vector<std::pair<std::int32_t, float>> TakeDue(CKinematicData& data, float timeMs)
{
    std::vector<std::pair<std::int32_t, float>> taken;
    // The loop ends because each call moves past the command it returned, so a second run with the
    // same time gives an empty list.
    while (const KinematicCommand* command = data.NextDueCommand(timeMs))
        taken.emplace_back(command->trackKey, command->time);
    return taken;
}
}

TEST(KinematicCommand, InitKinematicCommandSetsEveryFieldToItsUnsetValue)
{
    KinematicCommand command;
    // Each field is first moved off its unset value, so one that InitKinematicCommand left alone
    // would fail below. The unset values are not all zero, which is why zeroing the struct would
    // not do.
    command.time = 5.0f;
    command.key = command.secondKey = command.thirdValue = command.trackKey = 7;
    command.type = 3;
    command.position = {1.0f, 2.0f, 3.0f};
    command.target = {4.0f, 5.0f, 6.0f};
    command.duration = 2.0f;
    command.SetText("Walk");
    command.flag = 1;
    command.cameraKey = 1;
    command.processed = 1;
    InitKinematicCommand(command);
    EXPECT_EQ(command.time, -1.0f);
    EXPECT_EQ(command.key, 1337);
    EXPECT_EQ(command.secondKey, 1337);
    EXPECT_EQ(command.thirdValue, 1337);
    EXPECT_EQ(command.type, 28);
    EXPECT_EQ(command.position, (Math::LocalVector3{}));
    EXPECT_EQ(command.target, (Math::LocalVector3{}));
    EXPECT_EQ(command.duration, -1.0f);
    EXPECT_EQ(std::string(command.text.data()), "");
    EXPECT_EQ(command.flag, 0);
    EXPECT_EQ(command.trackKey, 1337);
    EXPECT_EQ(command.cameraKey, 0);
    EXPECT_EQ(command.processed, 0);
}

TEST(CKinematicData, TracksTakeTheKeysAfterTheDefaultTrackWithTheirUnits)
{
    CKinematicData data;
    // A new object already holds the track with key 0, which has no unit, so the first AddTrack
    // returns 1.
    ASSERT_EQ(data.GetTracks().size(), 1u);
    const KinematicTrack* global = data.FindTrack(0);
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->warband, 3);
    EXPECT_EQ(global->kind, KinematicTrack::NO_UNIT);
    EXPECT_EQ(global->unitIndex, -1);
    EXPECT_EQ(data.AddTrack(4, 0), 1);
    EXPECT_EQ(data.AddTrack(2, 1), 2);
    // The row {1, 4, 0} belongs to AddTrack(4, 0): the arguments are unit index, then warband, and
    // the key is the return value.
    const struct
    {
        std::int32_t key, unitIndex, warband;
    } cases[] = {{1, 4, 0}, {2, 2, 1}};
    for (const auto& c : cases)
    {
        const KinematicTrack* track = data.FindTrack(c.key);
        ASSERT_NE(track, nullptr) << c.key;
        EXPECT_EQ(track->kind, KinematicTrack::EXISTING) << c.key;
        EXPECT_EQ(track->unitIndex, c.unitIndex) << c.key;
        EXPECT_EQ(track->warband, c.warband) << c.key;
        EXPECT_EQ(track->unitSheet, "") << c.key;
    }
    EXPECT_EQ(data.m_fadeDuration, 1.0f);
    EXPECT_TRUE(data.m_fadeAtStart);
    EXPECT_TRUE(data.m_secondFade);
    EXPECT_TRUE(data.m_fadeAtEnd);
    EXPECT_FALSE(data.m_keepKnockedOut);
    EXPECT_FALSE(data.m_bringBackDead);
    EXPECT_FALSE(data.m_reportUnprocessed);
}

TEST(CKinematicData, CommandsWithoutTheirTrackAreNotStoredAndNeverRun)
{
    CKinematicData data;
    EXPECT_FALSE(data.AddCommand(5, Command(KinematicCommand::MOVE_TO, 0.0f)));
    // Key 0 does exist among the ordinary tracks, so the refusal shows that the command's type
    // decides which set of tracks the key is looked up in.
    EXPECT_FALSE(data.AddCommand(0, Command(KinematicCommand::CAMERA_LINEAR, 0.0f)));  // no camera track 0
    // The time lies far past both refused commands, so null means that nothing was stored, not
    // that nothing is due yet.
    EXPECT_EQ(data.NextDueCommand(100000.0f), nullptr);
    EXPECT_EQ(data.NextDueCameraKey(0, 100000.0f), nullptr);
    ASSERT_EQ(data.AddCameraTrack(), 0);
    EXPECT_FALSE(data.AddCommand(1, Command(KinematicCommand::CAMERA_FIX, 0.0f)));
    ASSERT_TRUE(data.AddCommand(0, Command(KinematicCommand::CAMERA_FIX, 0.0f)));
    const KinematicCommand* key = data.PeekCameraKey(0);
    ASSERT_NE(key, nullptr);
    // Track key 0 is valid in both sets, and cameraKey tells them apart: 1 on a camera track, 0 on
    // a unit track.
    EXPECT_EQ(key->cameraKey, 1);
    EXPECT_EQ(key->trackKey, 0);
}

// Commands come out sorted by time, one per call, tracks in key order; a camera track's cursor past its last key
// moves on and gives none.
TEST(CKinematicData, DueCommandsComeOneByOneInTimeAndKeyOrder)
{
    CKinematicData data;
    const std::int32_t first = data.AddTrack(0, 0);
    const std::int32_t second = data.AddTrack(1, 0);
    // Both tracks get their later command first, so the order read back can only come from sorting
    // on insertion.
    ASSERT_TRUE(data.AddCommand(second, Command(KinematicCommand::ROTATE, 400.0f)));
    ASSERT_TRUE(data.AddCommand(first, Command(KinematicCommand::MOVE_TO, 900.0f)));
    ASSERT_TRUE(data.AddCommand(first, Command(KinematicCommand::MOVE_TO, 300.0f)));
    ASSERT_TRUE(data.AddCommand(second, Command(KinematicCommand::ROTATE, 100.0f)));
    EXPECT_EQ(data.FindTrack(first)->commands.At(0)->time, 300.0f);
    EXPECT_EQ(data.FindTrack(first)->commands.At(1)->time, 900.0f);
    EXPECT_EQ(data.FindTrack(first)->commands.At(0)->cameraKey, 0);

    using Taken = std::vector<std::pair<std::int32_t, float>>;
    // Track 1 is drained of what is due before track 2 gets its turn: 300 comes out ahead of 100.
    // Time order therefore holds within a track, not across tracks, and the command at 900 waits.
    EXPECT_EQ(TakeDue(data, 500.0f), (Taken{{1, 300.0f}, {2, 100.0f}, {2, 400.0f}}));
    EXPECT_EQ(data.NextDueCommand(500.0f), nullptr);
    EXPECT_EQ(TakeDue(data, 1000.0f), (Taken{{1, 900.0f}}));

    ASSERT_EQ(data.AddCameraTrack(), 0);
    ASSERT_TRUE(data.AddCommand(0, Command(KinematicCommand::CAMERA_JUMP, 0.0f)));
    // A key is due at exactly its own time, so the bound is inclusive.
    EXPECT_EQ(data.NextDueCameraKey(0, 0.0f)->type, KinematicCommand::CAMERA_JUMP);
    EXPECT_EQ(data.PeekCameraKey(0), nullptr);
    EXPECT_EQ(data.NextDueCameraKey(0, 1000.0f), nullptr);
    // The track has one key: the first call moved the cursor from 0 to 1, and the call that found
    // nothing moved it to 2. The cursor can thus exceed the number of keys.
    EXPECT_EQ(data.GetCameraTrack(0)->cursor, 2);
}

TEST(CKinematicData, ACopyOwnsItsCommandsAndOutlivesTheOriginal)
{
    // Held by pointer so that it can be destroyed before the copy is read; a copy sharing its
    // commands would then read freed memory.
    auto original = std::make_unique<CKinematicData>();
    const std::int32_t key = original->AddTrack(3, 1);
    KinematicCommand walk = Command(KinematicCommand::MOVE_TO, 250.0f);
    walk.SetText("Walk");
    ASSERT_TRUE(original->AddCommand(key, walk));
    ASSERT_EQ(original->AddCameraTrack(), 0);
    ASSERT_TRUE(original->AddCommand(0, Command(KinematicCommand::CAMERA_FIX, 10.0f)));
    original->m_fadeDuration = 2.5f;
    original->m_bringBackDead = true;
    // Puts the cursor past the only command, to show that a copy keeps the playback position
    // instead of starting again at 0.
    original->FindTrack(key)->commands.cursor = 1;
    CKinematicData copy(*original);
    original.reset();
    const KinematicTrack* track = copy.FindTrack(key);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->unitIndex, 3);
    EXPECT_EQ(track->commands.cursor, 1);
    ASSERT_EQ(track->commands.Count(), 1u);
    EXPECT_EQ(std::string(track->commands.At(0)->text.data()), "Walk");
    EXPECT_EQ(copy.PeekCameraKey(0)->time, 10.0f);
    EXPECT_EQ(copy.m_fadeDuration, 2.5f);
    EXPECT_TRUE(copy.m_bringBackDead);
}

TEST(CKinematicData, UnprocessedCommandsAreReportedOnlyWhenAsked)
{
    for (const bool report : {false, true})
    {
        testing::internal::CaptureStderr();
        {
            // The report is written when data is destroyed, so the inner scope must close before
            // the captured output is fetched.
            CKinematicData data;
            data.m_reportUnprocessed = report;
            const std::int32_t key = data.AddTrack(0, 0);
            ASSERT_TRUE(data.AddCommand(key, Command(KinematicCommand::ROTATE, 100.0f)));
            ASSERT_TRUE(data.AddCommand(key, Command(KinematicCommand::MOVE_TO, 2500.0f)));
            // Marks the command at index 0 as done, which leaves index 1, the MOVE_TO at 2500, as
            // the only one to report.
            data.NextDueCommand(100.0f)->processed = 1;
        }
        const std::string output = testing::internal::GetCapturedStderr();
        const bool reported = output.find("Kinematic command 1 type 0 not processed time 2500.000\n") !=
                              std::string::npos;
        EXPECT_EQ(reported, report) << output;
        EXPECT_EQ(output.find("Kinematic command 0"), std::string::npos) << output;
    }
}
