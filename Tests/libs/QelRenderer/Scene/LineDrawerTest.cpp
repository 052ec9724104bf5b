// Tests/libs/QelRenderer/Scene/LineDrawerTest.cpp
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "QelRenderer/Scene/LineDrawer.h"
#include "libs/QelRenderer/Io/ModifierImage.h"
#include "libs/QelRenderer/Scene/GeneratorFixture.h"

namespace
{
using QelRenderer::InputElementDesc;
using QelRenderer::LineDrawer;

// Points whose coordinates name them: point i is (10 i, 10 i + 1, 10 i + 2, 10 i + 3).
void AddPoints(LineDrawer& drawer, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // Steps of ten keep the values of different points apart, and whole numbers this small are
        // exact as floats, so the tests can compare for equality.
        const float base = 10.0f * static_cast<float>(i);
        drawer.Points().Append({base, base + 1.0f, base + 2.0f, base + 3.0f});
    }
}

// Copies one 40-byte record out of the fixture's instance memory as ten floats, stepping by the
// layout's size.
std::vector<float> Instance(const QelRendererTest::GeneratorFixture& fixture, std::uint32_t index)
{
    std::vector<float> values(10);
    std::memcpy(values.data(), fixture.memory.data() + index * fixture.layout->GetSize(), 40);
    return values;
}

TEST(LineDrawer, WholeQuadruplesBecomeInstancesOfTheirPointsAndTheSecondPointsParameters)
{
    LineDrawer drawer;
    AddPoints(drawer, 4);
    for (std::uint16_t index : {3, 1, 0, 2, 1, 1})  // six indices: one line, the last two ignored
        drawer.Indices().Append(index);
    QelRendererTest::GeneratorFixture fixture(drawer, 4);
    EXPECT_EQ(fixture.layout->GetSize(), LineDrawer::INSTANCE_BYTES);
    EXPECT_TRUE(fixture.Step(0.1f));
    EXPECT_EQ(fixture.property.GetInstanceCount(), 1u);
    // For the quadruple 3, 1, 0, 2 the record holds x and y of points 3, 1, 0 and 2 in that order,
    // then z and w of point 1, the second index: 12 and 13.
    EXPECT_EQ(Instance(fixture, 0), (std::vector<float>{30, 31, 10, 11, 0, 1, 20, 21, 12, 13}));
}

TEST(LineDrawer, DrawsOnlyTheQuadruplesThatFitTheInstanceBuffer)
{
    LineDrawer drawer;
    AddPoints(drawer, 3);
    // Each line repeats one point index four times, so record n starts with 10 n and shows which
    // line it came from.
    for (std::uint16_t line = 0; line < 3; ++line)
        for (std::uint16_t k = 0; k < 4; ++k)
            drawer.Indices().Append(line);
    // Room for two instances against three lines: the third is dropped and the count stops at 2.
    QelRendererTest::GeneratorFixture fixture(drawer, 2);
    fixture.Step(0.1f);
    EXPECT_EQ(fixture.property.GetInstanceCount(), 2u);
    EXPECT_EQ(Instance(fixture, 1)[0], 10.0f);
}

TEST(LineDrawer, ABufferWithoutPointAKeepsTheInstanceCount)
{
    LineDrawer drawer;
    AddPoints(drawer, 1);
    for (int k = 0; k < 4; ++k)
        drawer.Indices().Append(0);
    // The layout has POINTB but no POINTA, so the step has no place to write the lines.
    QelRendererTest::GeneratorFixture fixture(drawer, 4, {InputElementDesc::Make("POINTB", 116, 1)});
    // Starts at 3, which the single line could not produce, so an untouched count can be told from
    // one set to 0 or 1.
    fixture.property.SetInstanceCount(3);
    EXPECT_TRUE(fixture.Step(0.1f));
    EXPECT_EQ(fixture.property.GetInstanceCount(), 3u);
    EXPECT_EQ(fixture.memory, std::vector<std::uint8_t>(fixture.memory.size(), 0));
}

TEST(LineDrawer, TheFillCopiesEachLineIntoTheEffectsInstanceRecords)
{
    LineDrawer drawer;
    AddPoints(drawer, 2);
    // Two lines, 0 1 1 0 and 1 0 0 1, whose records differ, so a line copied to the wrong place
    // would show.
    for (std::uint16_t index : {0, 1, 1, 0, 1, 0, 0, 1})
        drawer.Indices().Append(index);
    QelRendererTest::GeneratorFixture fixture(drawer, 4);
    fixture.Step(0.1f);
    // The effect's records: a matrix first, then the three streams.
    const std::vector<InputElementDesc> elements = {InputElementDesc::Make("WORLD", 20002, 1),
                                                    InputElementDesc::Make("POINTA", 116, 1),
                                                    InputElementDesc::Make("POINTB", 116, 1),
                                                    InputElementDesc::Make("PARAM", 115, 1)};
    QelRenderer::InputLayout destination(elements.data(), 4);
    // One record more than there are lines, all filled with 0xEE, so that a write past the second
    // line can be seen.
    std::vector<std::uint8_t> records(3 * destination.GetSize(), 0xEE);
    fixture.Fill(destination, records.data());
    // The matrix takes the first 64 bytes of each destination record; the 40 bytes after it must
    // equal the source record of the same line.
    for (std::uint32_t line = 0; line < 2; ++line)
        EXPECT_EQ(std::memcmp(records.data() + line * destination.GetSize() + 64,
                              fixture.memory.data() + line * 40, 40),
                  0)
            << "line " << line;
    EXPECT_EQ(records[2 * destination.GetSize() + 64], 0xEE);  // past the instance count
}

TEST(LineDrawer, ReadsItsFieldsBackAndRefusesStrayIndicesAndHugeLineCounts)
{
    LineDrawer written;
    AddPoints(written, 2);
    for (std::uint16_t index : {0, 1, 1, 0})
        written.Indices().Append(index);
    written.SetMaxLines(12);
    const auto image = QelRendererTest::WriteModifierImage(written, 0);
    LineDrawer read;
    ASSERT_TRUE(QelRendererTest::ReadModifierImage(read, image, nullptr, 0));
    EXPECT_EQ(read.Points().Count(), 2u);
    // Point 1 is (10, 11, 12, 13), so its last value shows that all four coordinates were read
    // back.
    EXPECT_EQ(read.Points()[1].w, 13.0f);
    EXPECT_EQ(read.Indices().Count(), 4u);
    // The instance count read back is the maximum set above, 12, and not the single line its four
    // indices describe.
    EXPECT_EQ(read.GetInstanceCount(), 12);

    struct Case
    {
        const char* name;
        std::uint16_t index;
        std::uint32_t maxLines;
        bool accepted;
    };
    // The cases sit on both sides of each limit: with two points index 1 is the last valid one and
    // 2 is refused; 65,536 lines are accepted and 65,537 refused.
    for (const Case& c : {Case{"the last point", 1, 65536, true}, Case{"an index past the points", 2, 64, false},
                          Case{"65,537 lines", 1, 65537, false}})
    {
        SCOPED_TRACE(c.name);
        LineDrawer source;
        AddPoints(source, 2);
        // Only the second index varies, so the rest of the quadruple is valid in every case. The
        // casts give the list a single element type, which the loop needs to deduce it.
        for (std::uint16_t index : {std::uint16_t(0), c.index, std::uint16_t(0), std::uint16_t(0)})
            source.Indices().Append(index);
        source.SetMaxLines(c.maxLines);
        LineDrawer target;
        // The values go through a written image, and a refusal shows as a false result from
        // reading it into a fresh LineDrawer.
        EXPECT_EQ(QelRendererTest::ReadModifierImage(target, QelRendererTest::WriteModifierImage(source, 0), nullptr,
                                                     0),
                  c.accepted);
    }
}
}
