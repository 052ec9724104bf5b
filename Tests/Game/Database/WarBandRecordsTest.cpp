/*
 * Reads small tagged streams over a filled warband and checks how its lists change, then writes
 * two value records. Each reading test starts from a new Band, whose resolver knows its two units,
 * and goes through Band::Read, which also demands that the stream is used up. Fields placed after
 * a list show that the reader left it at the right byte.
 */
#include "Database/DataSheetRecordForms.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/GrowableByteArray.h"
#include "Support/RecordBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace DataSheetRecordForms;
using namespace RecordBytes;

// A warband holding two units and a stock of five offensive glyph counts.
struct Band
{
    Band()
    {
        resolver.Add(knight, "knight.unit");
        resolver.Add(archer, "archer.unit");
        band.m_units.InsertAt(0, &knight);
        band.m_units.InsertAt(1, &archer);
        for (std::int32_t i = 0; i < 5; ++i)
            band.m_offensiveGlyphs.InsertAt(static_cast<std::uint32_t>(i), 10 + i);
    }
    bool Read(const Bytes& stream, bool* outDropped = nullptr)
    {
        // True only if the record was read, the reader did not fail and nothing is left over.
        // outDropped is passed on to ReadTagged, which sets it when list values had to be dropped.
        DataSheetReadArraySerializer reader(stream);
        return ReadTagged(resolver, &band, reader, outDropped) && !reader.HasFailed() && reader.Remaining() == 0;
    }
    FakeResolver resolver;
    DataSheet_Unit knight;
    DataSheet_Unit archer;
    DataSheet_WarBand band;
};

Bytes UnitLevel(std::int32_t level)
{
    // A record may hold a single field, since fields are found by name; the closing 0xFF ends it.
    return Cat({I32(20), Tag("Level", I32(level)), {0xFF}});
}

TEST(WarBandRecords, TaggedUnitsCountZeroEmptiesTheWarBand)
{
    Band b;
    ASSERT_TRUE(b.Read(Cat({I32(21), Tag("Units", I32(0)), Tag("ArmorBook", I32(6)), {0xFF}})));
    EXPECT_EQ(b.band.m_units.Count(), 0u);
    EXPECT_EQ(b.band.m_armorBook, 6);
}

TEST(WarBandRecords, TaggedUnitsKeepNoneForAnEmptyNameAndConsumeAnUnknownUnitsRecord)
{
    Band b;
    // Four entries go over a list of two. The empty name has no record, while "gone.unit" is
    // unknown to the resolver but does have one. That record must be read past, or the next name
    // would be taken from its bytes. Both entries become null and keep their places, so knight
    // lands at index 3.
    const Bytes units = Cat({I32(4), Str("archer.unit"), UnitLevel(4), Str(""), Str("gone.unit"), UnitLevel(9),
                             Str("knight.unit"), UnitLevel(6)});
    ASSERT_TRUE(b.Read(Cat({I32(21), Tag("Units", units), Tag("ArmorBook", I32(8)), {0xFF}})));
    ASSERT_EQ(b.band.m_units.Count(), 4u);
    EXPECT_EQ(b.band.m_units.At(0), &b.archer);
    EXPECT_EQ(b.band.m_units.At(1), nullptr);
    EXPECT_EQ(b.band.m_units.At(2), nullptr);
    EXPECT_EQ(b.band.m_units.At(3), &b.knight);
    EXPECT_EQ(b.archer.m_level, 4);
    EXPECT_EQ(b.knight.m_level, 6);
    EXPECT_EQ(b.band.m_armorBook, 8);
}

TEST(WarBandRecords, TaggedGlyphListReplacesTheStock)
{
    Band b;
    ASSERT_TRUE(b.Read(Cat({I32(21), Tag("OffensiveGlyphs", Cat({I32(3), I32(7), I32(8), I32(9)})), {0xFF}})));
    ASSERT_EQ(b.band.m_offensiveGlyphs.Count(), 3u);
    EXPECT_EQ(b.band.m_offensiveGlyphs.At(0), 7);
    EXPECT_EQ(b.band.m_offensiveGlyphs.At(2), 9);
    EXPECT_EQ(b.band.m_units.Count(), 2u);  // not in the stream
}

TEST(WarBandRecords, TaggedGlyphListOverCapacityKeeps128FlagsTheDropAndReadsTheNextField)
{
    Band b;
    Bytes values = I32(130);
    for (std::int32_t i = 0; i < 130; ++i)
        values = Cat({values, I32(i)});
    bool dropped = false;
    ASSERT_TRUE(b.Read(Cat({I32(21), Tag("OffensiveGlyphs", values), Tag("SupportGlyphs", Cat({I32(1), I32(5)})),
                            {0xFF}}),
                       &dropped));
    EXPECT_TRUE(dropped);
    // The list holds 128 values, so 0 to 127 stay and the last two, 128 and 129, are dropped. They
    // are still consumed, as SupportGlyphs reads its 5 right after them.
    ASSERT_EQ(b.band.m_offensiveGlyphs.Count(), 128u);
    EXPECT_EQ(b.band.m_offensiveGlyphs.At(127), 127);
    ASSERT_EQ(b.band.m_supportGlyphs.Count(), 1u);
    EXPECT_EQ(b.band.m_supportGlyphs.At(0), 5);
}

TEST(WarBandRecords, ValueFormsWriteEveryFieldInOrder)
{
    ArrayXValue xValue;
    // The fields get different values so that a swapped order shows in the bytes, and the negative
    // one checks that the sign survives.
    xValue.m_x = 3;
    xValue.m_value = -4;
    ArrayXYValue xyValue;
    xyValue.m_x = 1;
    xyValue.m_y = 2;
    xyValue.m_value = 9;
    struct Case
    {
        const char* name;
        CDataSheet* record;
        Bytes expected;
    };
    const Case cases[] = {
        {"XValue", &xValue, Cat({I32(23), Tag("X", I32(3)), Tag("Value", I32(-4)), {0xFF}})},
        {"XYValue", &xyValue, Cat({I32(24), Tag("X", I32(1)), Tag("Y", I32(2)), Tag("Value", I32(9)), {0xFF}})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GrowableByteArray array;
        DataSheetWriteArraySerializer writer(&array);
        // Both classes are in one filter, so the two cases share the call.
        ASSERT_TRUE(WriteTagged(c.record, writer, {{23, true}, {24, true}}));
        EXPECT_EQ(Written(array), c.expected);
    }
}
}
