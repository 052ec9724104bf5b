/*
 * Covers how commands are filed by turn and how the buffer is dumped as bytes. AddCommand takes
 * ownership, and the tests follow what becomes of a command through a counter raised when it is
 * destroyed. The buffer holds 64 turns of up to 128 commands, and a turn older than the newest is
 * refused until Clear. The dump tests compare the output with bytes written out by hand.
 */
#include "Battle/CTurnCommandBuffer.h"
#include "Battle/GPCommand.h"

#include "Support/FakeCommandUnit.h"
#include "Support/RecordBytes.h"

#include <gtest/gtest.h>

#include <vector>

using RecordBytes::Bytes;
using RecordBytes::Cat;
using RecordBytes::I32;

namespace
{
// A stance command that counts its destruction, so the tests see which commands the buffer dropped.
class CountedCommand : public ChangeBehaviorCmd
{
public:
    explicit CountedCommand(int& destroyed) : ChangeBehaviorCmd(static_cast<ICommandUnit*>(nullptr)),
                                              m_destroyed(destroyed)
    {
    }
    ~CountedCommand() override { ++m_destroyed; }

private:
    // The counter has to outlive the buffer, so each test declares it first.
    int& m_destroyed;
};

std::unique_ptr<GPCommand> Counted(int& destroyed)
{
    return std::make_unique<CountedCommand>(destroyed);
}

Bytes Dump(const CTurnCommandBuffer& buffer, std::size_t capacity)
{
    // The filler 0xEE makes a byte that WriteDump counted but did not write stand out. The result
    // is then cut to the length it returned.
    Bytes out(capacity, 0xEE);
    out.resize(buffer.WriteDump(out));
    return out;
}
}

TEST(CTurnCommandBuffer, The65thTurnEvictsTheOldestTurnAndDestroysItsCommands)
{
    int destroyed = 0;
    CTurnCommandBuffer buffer;
    buffer.AddCommand(Counted(destroyed), 1);
    buffer.AddCommand(Counted(destroyed), 1);
    // Together with the two commands of turn 1 this fills all 64 turns, with nothing dropped yet.
    for (int turn = 2; turn <= 64; ++turn)
        buffer.AddCommand(Counted(destroyed), turn);
    EXPECT_EQ(buffer.NumTurns(), 64u);
    EXPECT_EQ(destroyed, 0);

    buffer.AddCommand(Counted(destroyed), 65);
    EXPECT_EQ(buffer.NumTurns(), 64u);
    // Turn 1 held two commands, so evicting it destroys both.
    EXPECT_EQ(destroyed, 2);
    // Looking up a turn that is not held gives an empty list.
    EXPECT_EQ(buffer.FindTurn(1).commands.Count(), 0u);
    EXPECT_EQ(buffer.FindTurn(2).commands.Count(), 1u);
    EXPECT_EQ(buffer.FindTurn(65).commands.Count(), 1u);
    EXPECT_EQ(buffer.FindTurn(65).turn, 65);
}

TEST(CTurnCommandBuffer, ACommandForAnOlderTurnThanTheNewestIsDestroyedAndNotStored)
{
    int destroyed = 0;
    CTurnCommandBuffer buffer;
    buffer.AddCommand(Counted(destroyed), 8);
    buffer.AddCommand(Counted(destroyed), 7);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(buffer.NumTurns(), 1u);
    EXPECT_EQ(buffer.FindTurn(7).commands.Count(), 0u);
    EXPECT_EQ(buffer.FindTurn(8).commands.Count(), 1u);
}

TEST(CTurnCommandBuffer, ATurnKeepsItsFirst128CommandsInOrderAndDestroysTheRest)
{
    int destroyed = 0;
    CTurnCommandBuffer buffer;
    std::vector<const GPCommand*> filed;
    for (int i = 0; i < 128; ++i)
    {
        auto command = Counted(destroyed);
        // The address is noted before ownership moves on, so the stored commands can be compared
        // by identity and in order.
        filed.push_back(command.get());
        buffer.AddCommand(std::move(command), 3);
    }
    buffer.AddCommand(Counted(destroyed), 3);
    EXPECT_EQ(destroyed, 1);
    const TurnCommandList& turn = buffer.FindTurn(3);
    ASSERT_EQ(turn.commands.Count(), 128u);
    for (std::uint32_t i = 0; i < 128; ++i)
        EXPECT_EQ(turn.commands.At(i), filed[i]) << "position " << i;
}

TEST(CTurnCommandBuffer, ClearAndDestructionDestroyEveryCommand)
{
    int destroyed = 0;
    {
        CTurnCommandBuffer buffer;
        buffer.AddCommand(Counted(destroyed), 1);
        buffer.AddCommand(Counted(destroyed), 2);
        buffer.Clear();
        EXPECT_EQ(destroyed, 2);
        EXPECT_EQ(buffer.NumTurns(), 0u);
        buffer.AddCommand(Counted(destroyed), 1);  // a cleared buffer takes older turns again
        // A null command is ignored, so the count stays at 1. The final total of 3 is two from
        // Clear and one from the buffer's destruction.
        buffer.AddCommand(nullptr, 1);
        EXPECT_EQ(buffer.FindTurn(1).commands.Count(), 1u);
    }
    EXPECT_EQ(destroyed, 3);
}

TEST(CTurnCommandBuffer, AnEmptyBufferDumpsItsZeroTurnCount)
{
    CTurnCommandBuffer buffer;
    EXPECT_EQ(Dump(buffer, 64), (Bytes{0, 0, 0, 0}));
    // Three bytes cannot hold the four-byte turn count, so nothing is written, not even part of
    // it.
    EXPECT_EQ(Dump(buffer, 3), Bytes{});
}

TEST(CTurnCommandBuffer, OneStanceCommandDumpsAsCountTypeTurnSizeAndReference)
{
    FakeCommandUnit unit(1, 3);
    CTurnCommandBuffer buffer;
    buffer.AddCommand(std::make_unique<ChangeBehaviorCmd>(&unit), 5);
    // The bytes are the turn count 1, type 0x06, turn 5, a payload size of 1 and the unit's
    // reference 0x23.
    EXPECT_EQ(Dump(buffer, 64), (Bytes{0x01, 0, 0, 0, 0x06, 0x05, 0, 0, 0, 0x01, 0x23}));
}

TEST(CTurnCommandBuffer, ADumpStopsAtTheLastWholeRecordAndStillCountsEveryTurn)
{
    FakeCommandUnit unit(0, 2);
    CTurnCommandBuffer buffer;
    buffer.AddCommand(std::make_unique<ChangeBehaviorCmd>(&unit), 1);
    buffer.AddCommand(std::make_unique<ModNetTurnDelayCmd>(std::int8_t{-1}, 2), 2);
    buffer.AddCommand(std::make_unique<PauseCmd>(std::uint8_t{1}, 1), 2);
    // The leading count is of turns, so it is 2 for three commands. The sizes add up to 4 + 7 + 8
    // + 8 = 27, and the delay of -1 is written as 0xFF.
    const Bytes full = Cat({I32(2),
                            {0x06}, I32(1), {1, 0x02},
                            {0x64}, I32(2), {2, 0x02, 0xFF},
                            {0xC8}, I32(2), {2, 0x01, 0x01}});
    ASSERT_EQ(full.size(), 27u);
    EXPECT_EQ(buffer.GetDumpSize(), full.size());

    struct Case { std::size_t capacity; std::size_t length; };
    // Whole records end at 4, 11, 19 and 27, and the cases sit on and just below these ends: a
    // capacity of 18 falls one byte short of the second record and gives 11.
    const Case cases[] = {{3, 0}, {4, 4}, {10, 4}, {11, 11}, {18, 11}, {19, 19}, {26, 19}, {27, 27}, {100, 27}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity);
        EXPECT_EQ(Dump(buffer, c.capacity), Bytes(full.begin(), full.begin() + static_cast<long>(c.length)));
    }
}
