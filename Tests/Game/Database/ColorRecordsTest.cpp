/*
 * Checks how an army colour, made of six nested colours with three channels each, is constructed,
 * copied, and moved through the binary and tagged forms. Channel gives a distinct value for each
 * of the 18 positions, and ExpectChannels compares a whole army colour against such a function, so
 * a swapped or skipped channel shows up. The value -1 marks a channel that was never set, which is
 * how the tests tell untouched colours from colours that were read.
 */
#include "Database/DataSheetRecordForms.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_Color.h"
#include "Database/GrowableByteArray.h"
#include "Support/RecordBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace DataSheetRecordForms;
using namespace RecordBytes;

// Channel c (0..17) of an army colour, in the order gradient 1 start red, green, blue, ... gradient 3 end blue.
float Channel(int c)
{
    // Multiples of 1/16 are exact in a float, so the tests can compare with EXPECT_EQ after a
    // round trip. The values run from 0.0625 for c = 0 to 1.125 for c = 17 and never meet the
    // unset -1.
    return 0.0625f * static_cast<float>(c + 1);
}

// Expects colour m to hold channels 3m, 3m + 1 and 3m + 2; for m = 3 these are 9, 10 and 11. A
// lambda can be passed as long as it captures nothing, because the parameter is a plain function
// pointer.
void ExpectChannels(const DataSheet_ArmyColor& army, float (*expected)(int))
{
    for (std::size_t m = 0; m < DataSheet_ArmyColor::COLOR_COUNT; ++m)
    {
        SCOPED_TRACE(m);
        const DataSheet_Color& color = army.ColorAt(m);
        EXPECT_EQ(color.m_red, expected(static_cast<int>(m * 3)));
        EXPECT_EQ(color.m_green, expected(static_cast<int>(m * 3 + 1)));
        EXPECT_EQ(color.m_blue, expected(static_cast<int>(m * 3 + 2)));
    }
}

TEST(ColorRecords, ConstructedColoursHaveClassIdsAndUnsetChannels)
{
    DataSheet_ArmyColor army;
    EXPECT_EQ(army.GetClassId(), 19);
    for (std::size_t m = 0; m < DataSheet_ArmyColor::COLOR_COUNT; ++m)
    {
        EXPECT_EQ(army.ColorAt(m).GetClassId(), 18);
        EXPECT_STREQ(army.ColorAt(m).GetName(), "");
    }
    ExpectChannels(army, [](int) { return -1.0f; });
}

TEST(ColorRecords, ArmyColourBinaryImageReadsAllChannelsAndWritesBackTheSameBytes)
{
    Bytes image = I32(19);
    for (int m = 0; m < 6; ++m)
    {
        // A present colour is its presence word and three floats, with no class id of its own,
        // unlike in the tagged form.
        const Bytes member = Cat({I32(1), F32(Channel(m * 3)), F32(Channel(m * 3 + 1)), F32(Channel(m * 3 + 2))});
        image.insert(image.end(), member.begin(), member.end());
    }
    FakeResolver resolver;
    DataSheet_ArmyColor army;
    DataSheetReadArraySerializer reader(image);
    ASSERT_TRUE(ReadBinary(resolver, reader, &army, 1, true));
    EXPECT_EQ(reader.Remaining(), 0u);
    ExpectChannels(army, Channel);
    // Ties the index order of ColorAt to a named member: gradient 2 end is colour 3, and its blue
    // is 3 * 3 + 2 = 11.
    EXPECT_EQ(army.m_gradient2End.m_blue, Channel(11));

    GrowableByteArray out;
    DataSheetWriteArraySerializer writer(&out);
    ASSERT_TRUE(WriteBinary(writer, army));
    EXPECT_EQ(Written(out), image);

    // Six zero presence words: 24 bytes after the class id, every channel as it was, on a reload too.
    const Bytes absent = Cat({I32(19), I32(0), I32(0), I32(0), I32(0), I32(0), I32(0)});
    ASSERT_EQ(absent.size(), 28u);
    DataSheetReadArraySerializer absentReader(absent);
    VisitedSheets visited;
    ASSERT_TRUE(ReadBinaryInto(resolver, absentReader, &army, 1, visited));
    EXPECT_EQ(absentReader.Remaining(), 0u);
    ExpectChannels(army, Channel);
}

TEST(ColorRecords, TaggedArmyColourNestsSixColourRecordsOrZerosWhenColoursAreFilteredOut)
{
    DataSheet_ArmyColor army;
    for (std::size_t m = 0; m < DataSheet_ArmyColor::COLOR_COUNT; ++m)
    {
        const int c = static_cast<int>(m * 3);
        army.ColorAt(m).m_red = Channel(c);
        army.ColorAt(m).m_green = Channel(c + 1);
        army.ColorAt(m).m_blue = Channel(c + 2);
    }
    const char* names[] = {"Gradient 1 Start", "Gradient 1 End", "Gradient 2 Start",
                           "Gradient 2 End", "Gradient 3 Start", "Gradient 3 End"};
    Bytes full = I32(19);
    Bytes filtered = I32(19);
    for (int m = 0; m < 6; ++m)
    {
        // In a tagged stream the nested colour is a full record, with its own class id 18 and its
        // own closing 0xFF.
        const Bytes color = Cat({I32(18), Tag("Red", F32(Channel(m * 3))), Tag("Green", F32(Channel(m * 3 + 1))),
                                 Tag("Blue", F32(Channel(m * 3 + 2))), {0xFF}});
        const Bytes member = Tag(names[m], color);
        full.insert(full.end(), member.begin(), member.end());
        // A colour whose class the filter does not pass keeps its name in the stream, followed by
        // a single 0 in place of the record.
        const Bytes zero = Tag(names[m], I32(0));
        filtered.insert(filtered.end(), zero.begin(), zero.end());
    }
    full.push_back(0xFF);
    filtered.push_back(0xFF);

    struct Case
    {
        const char* name;
        ClassIdFilter filter;
        // Refers to one of the two streams built above, which outlive the cases.
        const Bytes& golden;
        bool carried;
    };
    const Case cases[] = {{"ColoursIn", {{19, true}, {18, true}}, full, true},
                          {"ColoursOut", {{19, true}}, filtered, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GrowableByteArray out;
        DataSheetWriteArraySerializer writer(&out);
        EXPECT_TRUE(WriteTagged(&army, writer, c.filter));
        EXPECT_EQ(Written(out), c.golden);

        FakeResolver resolver;
        DataSheet_ArmyColor back;
        DataSheetReadArraySerializer reader(c.golden);
        EXPECT_TRUE(ReadTagged(resolver, &back, reader));
        EXPECT_FALSE(reader.HasFailed());
        EXPECT_EQ(reader.Remaining(), 0u);
        // A 0 in place of a colour leaves the target as it was, and here the target is freshly
        // constructed, so its channels are still -1.
        if (c.carried)
            ExpectChannels(back, Channel);
        else
            ExpectChannels(back, [](int) { return -1.0f; });
    }
}

TEST(ColorRecords, TaggedColourCarryingOnlyGreenChangesOnlyGreen)
{
    const Bytes stream = Cat({I32(18), Tag("Green", F32(0.5f)), {0xFF}});
    FakeResolver resolver;
    DataSheet_Color color;
    // Red and blue get values other than -1, so a read that reset the fields it did not find would
    // be noticed.
    color.m_red = 0.25f;
    color.m_blue = 0.75f;
    DataSheetReadArraySerializer reader(stream);
    EXPECT_TRUE(ReadTagged(resolver, &color, reader));
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(color.m_red, 0.25f);
    EXPECT_EQ(color.m_green, 0.5f);
    EXPECT_EQ(color.m_blue, 0.75f);
}

TEST(ColorRecords, CopyingAnArmyColourCopiesChannelsClassIdsAndNames)
{
    DataSheet_ArmyColor source;
    source.SetName("Crimson");
    for (std::size_t m = 0; m < DataSheet_ArmyColor::COLOR_COUNT; ++m)
    {
        const int c = static_cast<int>(m * 3);
        DataSheet_Color& color = source.ColorAt(m);
        // Each member gets its own name, so a copy that mixed up the colours or took just the
        // outer name would fail.
        color.SetName(("member" + std::to_string(m)).c_str());
        color.m_red = Channel(c);
        color.m_green = Channel(c + 1);
        color.m_blue = Channel(c + 2);
    }
    auto expectCopy = [&](const DataSheet_ArmyColor& copy) {
        EXPECT_EQ(copy.GetClassId(), 19);
        EXPECT_STREQ(copy.GetName(), "Crimson");
        for (std::size_t m = 0; m < DataSheet_ArmyColor::COLOR_COUNT; ++m)
        {
            EXPECT_EQ(copy.ColorAt(m).GetClassId(), 18);
            EXPECT_EQ(std::string(copy.ColorAt(m).GetName()), "member" + std::to_string(m));
        }
        ExpectChannels(copy, Channel);
    };
    const DataSheet_ArmyColor constructed(source);
    expectCopy(constructed);
    DataSheet_ArmyColor assigned;
    // Assignment has to replace a name that is already set, a case the copy constructor does not
    // meet.
    assigned.SetName("Old");
    assigned = source;
    expectCopy(assigned);
}
}
