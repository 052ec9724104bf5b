/*
 * Exercises the binary and tagged forms of equipment evolution, glyph and skill evolution records.
 * Byte images are put together by hand, read through a DataSheetReadArraySerializer and compared
 * field by field; the tagged test also writes a record and compares the bytes. A FakeResolver
 * turns the sheet names in a stream into addresses of local objects, so those are added before the
 * read. The reload test caches an object on its first read, then reads a second image over it
 * under the same id.
 */
#include "Database/DataSheetRecordForms.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_Evolution.h"
#include "Database/DataSheet_Glyph.h"
#include "Database/DataSheet_Skill.h"
#include "Database/GrowableByteArray.h"
#include "Support/RecordBytes.h"

#include <gtest/gtest.h>

namespace
{
using namespace DataSheetRecordForms;
using namespace RecordBytes;

TEST(ProgressionRecords, ConstructedEquipmentEvolutionIsOpenWithAnEmptySlot)
{
    DataSheet_EquipmentEvo evo;
    EXPECT_EQ(evo.GetClassId(), DataSheet_EquipmentEvo::CLASS_ID);
    EXPECT_EQ(evo.m_state, 1);
    EXPECT_EQ(evo.m_glyph.GetClassId(), DataSheet_GlyphSlot::CLASS_ID);
    EXPECT_STREQ(evo.m_glyph.GetName(), "");
    EXPECT_EQ(evo.m_glyph.m_glyph, nullptr);
}

TEST(ProgressionRecords, EquipmentEvolutionSlotIsReadOnlyWhenPresent)
{
    struct Case
    {
        const char* name;
        Bytes slot;
        bool hasGlyph;
        std::int32_t glyphCat;
    };
    // In the binary form a nested record starts with a presence word and has no class id. After 1
    // come the glyph's name and the category; after 0 the next field would follow at once, so the
    // slot is four bytes long and stays at null and 0 here.
    const Case cases[] = {
        {"Present", Cat({I32(1), Str("fury.glyph"), I32(2)}), true, 2},
        {"Absent", I32(0), false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeResolver resolver;
        DataSheet_Skill left;
        DataSheet_Glyph fury;
        resolver.Add(left, "left.skill");
        resolver.Add(fury, "fury.glyph");
        const Bytes image = Cat({I32(16), Str("Evo"), Str("left.skill"), Str(""), I32(2), c.slot});
        DataSheet_EquipmentEvo evo;
        DataSheetReadArraySerializer reader(image);
        ASSERT_TRUE(ReadBinary(resolver, reader, &evo, 1, false));
        EXPECT_EQ(reader.Remaining(), 0u);
        EXPECT_STREQ(evo.m_label.get(), "Evo");
        EXPECT_EQ(evo.m_leftSkill, &left);
        EXPECT_EQ(evo.m_rightSkill, nullptr);
        EXPECT_EQ(evo.m_state, 2);
        EXPECT_EQ(evo.m_glyph.m_glyph, c.hasGlyph ? &fury : nullptr);
        EXPECT_EQ(evo.m_glyph.m_glyphCat, c.glyphCat);
    }
}

TEST(ProgressionRecords, TaggedEvolutionCarriesItsSlotOnlyWhenTheFilterHoldsTheSlotClass)
{
    FakeResolver resolver;
    DataSheet_Glyph fury;
    resolver.Add(fury, "fury.glyph");
    DataSheet_EquipmentEvo evo;
    evo.m_state = 3;
    evo.m_glyph.m_glyph = &fury;
    evo.m_glyph.m_glyphCat = 4;

    struct Case
    {
        const char* name;
        ClassIdFilter filter;
        Bytes slot;
    };
    // With class 15 let through, the slot is its class id, its tagged fields and the closing 0xFF.
    // The glyph's own class, 13, is not in the filter, so the reference is the name and a zero
    // word in place of the glyph's record. With 15 set to false the whole slot shrinks to one zero
    // word.
    const Case cases[] = {
        {"WithSlot", {{21, true}, {20, true}, {17, true}, {16, true}, {15, true}},
         Cat({I32(15), Tag("Glyph", Cat({Str("fury.glyph"), I32(0)})), Tag("GlyphCat", I32(4)), {0xFF}})},
        {"WithoutSlot", {{21, true}, {16, true}, {15, false}}, I32(0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes golden = Cat({I32(16), Tag("LeftSkill", Str("")), Tag("RightSkill", Str("")), Tag("State", I32(3)),
                                  Tag("Glyph", c.slot), {0xFF}});
        GrowableByteArray out;
        DataSheetWriteArraySerializer writer(&out);
        EXPECT_TRUE(WriteTagged(&evo, writer, c.filter));
        EXPECT_EQ(Written(out), golden);

        DataSheet_EquipmentEvo back;
        // The preset 9 differs from the 4 in the stream, so the last check can tell a skipped slot
        // from one that was read: the zero word leaves 9 standing, a carried record puts 4 there.
        back.m_glyph.m_glyphCat = 9;
        DataSheetReadArraySerializer reader(golden);
        EXPECT_TRUE(ReadTagged(resolver, &back, reader));
        EXPECT_FALSE(reader.HasFailed());
        EXPECT_EQ(reader.Remaining(), 0u);
        EXPECT_EQ(back.m_state, 3);
        const bool carried = c.slot.size() > 4;
        EXPECT_EQ(back.m_glyph.m_glyph, carried ? &fury : nullptr);
        EXPECT_EQ(back.m_glyph.m_glyphCat, carried ? 4 : 9);
    }
}

TEST(ProgressionRecords, GlyphAndSkillEvolutionReloadKeepTheirTexts)
{
    FakeResolver resolver;
    DataSheet_Skill a;
    DataSheet_Skill b;
    resolver.Add(a, "a.skill");
    resolver.Add(b, "b.skill");
    resolver.m_texts["glyph.name"] = "Fury";

    DataSheet_Glyph glyph;
    const Bytes first = Cat({I32(13), Str("glyph.name"), Str("glyph.desc"), I32(2), Str("fury.png"),
                             Cat({I32(2), Str("a.skill"), Str("b.skill")})});
    DataSheetReadArraySerializer firstReader(first);
    // The last argument caches the glyph under id 1. The reload below has to name the same id,
    // since ReadBinaryInto refuses an object that is not cached under the id it gets.
    ASSERT_TRUE(ReadBinary(resolver, firstReader, &glyph, 1, true));
    EXPECT_STREQ(glyph.m_glyphName.text, "Fury");
    const Bytes second = Cat({I32(13), Str("other.name"), Str("other.desc"), I32(3), Str("other.png"),
                              Cat({I32(1), Str("b.skill")})});
    DataSheetReadArraySerializer secondReader(second);
    VisitedSheets visited;
    ASSERT_TRUE(ReadBinaryInto(resolver, secondReader, &glyph, 1, visited));
    EXPECT_EQ(secondReader.Remaining(), 0u);
    // The second image's texts were consumed, but the first ones stay. Category and skill list are
    // taken anew: 2 becomes 3, and the list of a and b becomes b alone.
    EXPECT_EQ(glyph.m_glyphName.key, "glyph.name");
    EXPECT_STREQ(glyph.m_glyphIcon.get(), "fury.png");
    EXPECT_EQ(glyph.m_category, 3);
    ASSERT_EQ(glyph.m_skills.Count(), 1u);
    EXPECT_EQ(glyph.m_skills.At(0), &b);

    DataSheet_SkillEvolution evolution;
    const Bytes evoFirst = Cat({I32(17), Str("Tier 1"), I32(5), I32(1), Cat({I32(1), Str("a.skill")})});
    DataSheetReadArraySerializer evoReader(evoFirst);
    ASSERT_TRUE(ReadBinary(resolver, evoReader, &evolution, 2, true));
    // The empty name still takes a place in the list, so the count is 2 with null at index 1.
    const Bytes evoSecond = Cat({I32(17), Str("Tier 2"), I32(8), I32(2), Cat({I32(2), Str("b.skill"), Str("")})});
    DataSheetReadArraySerializer evoReader2(evoSecond);
    ASSERT_TRUE(ReadBinaryInto(resolver, evoReader2, &evolution, 2, visited));
    EXPECT_EQ(evoReader2.Remaining(), 0u);
    EXPECT_STREQ(evolution.m_label.get(), "Tier 1");
    EXPECT_EQ(evolution.m_unlockLvl, 8);
    EXPECT_EQ(evolution.m_internalUnlockIndex, 2);
    ASSERT_EQ(evolution.m_skills.Count(), 2u);
    EXPECT_EQ(evolution.m_skills.At(1), nullptr);
}
}
