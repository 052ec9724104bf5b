// Tests/libs/QelRenderer/Scene/BufferCommandTest.cpp
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QelRenderer/Scene/BufferCommandArray.h"
#include "libs/QelRenderer/Scene/SceneTestSupport.h"

namespace
{
using QelRenderer::BufferCommand;
using QelRenderer::BufferCommandList;
using QelRenderer::FORMAT_FLOAT4X4;
using QelRenderer::InputElementDesc;
using SceneTest::FLOAT4;
using SceneTest::MakeLayout;

// A modifier whose one writer records its calls, so tests can see which commands ran and in what
// order. Register goes through the real AddBufferCommand; the other two methods look into the
// command array stored for a layout. The casts hold because this class registers commands for its
// own type.
class WriterModifier : public QelRenderer::PropertyModifier
{
public:
    std::vector<std::uint32_t> seen;
    void Write(std::uint8_t* destination, std::uintptr_t context, std::uint32_t userWord)
    {
        seen.push_back(userWord);
        // Marks a single byte with the low byte of the context, which shows exactly where a
        // command's destination begins.
        destination[0] = static_cast<std::uint8_t>(context);
    }
    bool Register(QelRenderer::InputLayout* layout, const char* names, std::uint32_t expected,
                  std::uint32_t user = 0)
    {
        return AddBufferCommand<WriterModifier>(layout, &WriterModifier::Write, 0, names, expected, user);
    }
    std::int32_t CommandCount(QelRenderer::InputLayout* layout)
    {
        auto* array = static_cast<QelRenderer::BufferCommandArrayT<WriterModifier>*>(FindNestedWriter(layout));
        // -1 means that the layout has no array, as opposed to an array without commands.
        return array == nullptr ? -1 : array->GetList().Count();
    }
    // Call this only when CommandCount is above zero: neither a missing array nor an empty list is
    // checked.
    std::uint32_t FirstOffset(QelRenderer::InputLayout* layout)
    {
        auto* array = static_cast<QelRenderer::BufferCommandArrayT<WriterModifier>*>(FindNestedWriter(layout));
        return array->GetList()[0].offset;
    }
};

struct GrowthCase
{
    int pushes;
    // Equals the number of commands while they fit inside the list, up to 4, and stays at 5 once
    // they are on the heap.
    std::int32_t mode;
    // 0 until the heap is used, then 8, 16 and 32: the 9th push doubles 8 to 16, and the 17th
    // doubles that to 32.
    std::uint16_t capacity;
};
class BufferCommandListGrowth : public testing::TestWithParam<GrowthCase> {};

TEST_P(BufferCommandListGrowth, MovesToTheHeapOnTheFifthAndDoublesFromThere)
{
    const GrowthCase& c = GetParam();
    BufferCommandList<WriterModifier> list;
    for (int i = 0; i < c.pushes; ++i)
        ASSERT_TRUE(list.Push({&WriterModifier::Write, 0, std::uint32_t(i * 16), std::uint32_t(i)}));
    EXPECT_EQ(list.GetMode(), c.mode);
    EXPECT_EQ(list.GetHeapCapacity(), c.capacity);
    ASSERT_EQ(list.Count(), c.pushes);
    for (int i = 0; i < c.pushes; ++i)
        EXPECT_EQ(list[i].userWord, std::uint32_t(i)) << "commands keep their order across the move";
}
INSTANTIATE_TEST_SUITE_P(BufferCommandList, BufferCommandListGrowth,
                         testing::Values(GrowthCase{0, 0, 0}, GrowthCase{4, 4, 0}, GrowthCase{5, 5, 8},
                                         GrowthCase{8, 5, 8}, GrowthCase{9, 5, 16}, GrowthCase{17, 5, 32}));

TEST(BufferCommandArray, ExecutingNoCommandsIsTrueAndCallsNothing)
{
    WriterModifier modifier;
    QelRenderer::BufferCommandArrayT<WriterModifier> array;
    std::uint8_t block[4] = {};
    // With no commands nothing can fail, so the result is true.
    EXPECT_TRUE(array.Execute(&modifier, block, 7));
    EXPECT_TRUE(modifier.seen.empty());
}

TEST(BufferCommandArray, EachCommandWritesAtItsOffsetWithTheContextAndItsUserWord)
{
    WriterModifier modifier;
    QelRenderer::BufferCommandArrayT<WriterModifier> array;
    // The last two values are the byte offset and the user word, here 3 and 11.
    array.GetList().Push({&WriterModifier::Write, 0, 3, 11});
    array.GetList().Push({&WriterModifier::Write, 0, 9, 22});
    std::uint8_t block[16] = {};
    EXPECT_TRUE(array.Execute(&modifier, block, 0x5A));
    EXPECT_EQ(modifier.seen, (std::vector<std::uint32_t>{11, 22}));
    EXPECT_EQ(block[3], 0x5A);
    EXPECT_EQ(block[9], 0x5A);
    // Byte 0 stays untouched, so the offset was added to the block's address before the writer was
    // called.
    EXPECT_EQ(block[0], 0);
}

struct RegisterCase
{
    std::string name;
    std::vector<InputElementDesc> elements;
    const char* names;
    // The size in bytes that the named run, or the whole record for null names, should have. A
    // matrix counts 64 and a FLOAT4 16, so VIEW|PROJECTION expects 128.
    std::uint32_t expected;
    // Independent of the command count: a run larger than expected returns false yet registers its
    // command, while names that are missing altogether return true and register none.
    bool result;
    std::int32_t commands;  // -1: the layout got no command array at all
    // Compared only for rows that expect a command.
    std::uint32_t offset;
};
InputElementDesc Matrix(const char* name) { return InputElementDesc::Make(name, FORMAT_FLOAT4X4); }
// A count of 0 still takes one element's 16 bytes; a count of 4 takes 64.
InputElementDesc Float4(const char* name, std::uint32_t count = 0)
{
    return InputElementDesc::Make(name, FLOAT4, count);
}

// In AdjacentPair, TIME fills bytes 0 to 15, so VIEW starts at 16 and PROJECTION follows directly
// at 80. A pair that is split, reversed or half present registers nothing. In the last row the
// element name has 31 characters and the requested one 36, and they match after the cut.
const RegisterCase REGISTER_CASES[] = {
    {"AdjacentPair", {Float4("TIME"), Matrix("VIEW"), Matrix("PROJECTION")}, "VIEW|PROJECTION", 128, true, 1, 16},
    {"PairApart", {Matrix("VIEW"), Float4("TIME"), Matrix("PROJECTION")}, "VIEW|PROJECTION", 128, false, 0, 0},
    {"PairInOtherOrder", {Matrix("PROJECTION"), Matrix("VIEW")}, "VIEW|PROJECTION", 128, false, 0, 0},
    {"OneOfPairMissing", {Matrix("VIEW"), Float4("TIME")}, "VIEW|PROJECTION", 128, false, 0, 0},
    {"SingleNameMissing", {Float4("TIME")}, "COLOR", 16, true, 0, 0},
    {"EveryNameMissing", {Float4("TIME")}, "VIEW|PROJECTION", 128, true, 0, 0},
    {"EmptyText", {Float4("TIME")}, "", 16, true, 0, 0},
    {"NullNamesWholeRecord", {Float4("A"), Float4("B")}, nullptr, 32, true, 1, 0},
    {"NullNamesRecordLarger", {Float4("A"), Float4("B")}, nullptr, 16, false, 1, 0},
    {"NullNamesRecordSmaller", {Float4("A")}, nullptr, 32, false, 0, 0},
    {"ArrayCountsWhole", {Float4("TIME"), Float4("BONES", 4)}, "BONES", 64, true, 1, 16},
    {"RunLargerThanExpected", {Float4("COLOR", 2)}, "COLOR", 16, false, 1, 0},
    {"DestinationSmallerThanWriter", {Float4("TIME"), Float4("COLOR")}, "COLOR", 64, false, 0, 0},
    {"LongNameCutTo31", {Float4("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234")}, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 16,
     true, 1, 0},
};
class AddBufferCommandCase : public testing::TestWithParam<RegisterCase> {};

TEST_P(AddBufferCommandCase, RegistersOneCommandForAFullRunOrNothing)
{
    const RegisterCase& c = GetParam();
    auto layout = MakeLayout(c.elements);
    WriterModifier modifier;
    EXPECT_EQ(modifier.Register(layout.get(), c.names, c.expected), c.result);
    EXPECT_EQ(modifier.CommandCount(layout.get()), c.commands < 0 ? -1 : c.commands);
    // FirstOffset reads the first command, so it must not run for rows without one.
    if (c.commands > 0)
    {
        EXPECT_EQ(modifier.FirstOffset(layout.get()), c.offset);
    }
}
// The row's name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(PropertyModifier, AddBufferCommandCase, testing::ValuesIn(REGISTER_CASES),
                         [](const auto& info) { return info.param.name; });

TEST(PropertyModifier, EachLayoutKeepsItsOwnCommandsAndANullLayoutIsRefused)
{
    auto first = MakeLayout({Float4("COLOR")});
    auto second = MakeLayout({Float4("TIME"), Float4("COLOR")});
    WriterModifier modifier;
    EXPECT_FALSE(modifier.Register(nullptr, "COLOR", 16));
    EXPECT_TRUE(modifier.Register(first.get(), "COLOR", 16));
    // Registering the same name again adds a second command instead of replacing the first, hence
    // the count of 2 below.
    EXPECT_TRUE(modifier.Register(first.get(), "COLOR", 16, 5));
    EXPECT_TRUE(modifier.Register(second.get(), "COLOR", 16));
    EXPECT_EQ(modifier.CommandCount(first.get()), 2);
    EXPECT_EQ(modifier.CommandCount(second.get()), 1);
    // COLOR follows the 16 bytes of TIME in this layout, while it comes first in the other, so an
    // offset cannot be shared between layouts.
    EXPECT_EQ(modifier.FirstOffset(second.get()), 16u);
}
}
