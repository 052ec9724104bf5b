/*
 * Feeds hand-built byte streams to codex records and checks the values read and that the reader
 * stops exactly at the end. A FakeResolver supplies the units and texts that a stream names, so it
 * is filled before the read. In the binary form an owned list element starts with a presence word;
 * in the tagged form a record starts with its class id and closes with 0xFF. Several tests read
 * into records that already hold data, to show what a second read replaces and what it leaves.
 */
#include "Database/DataSheetRecordForms.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_Codex.h"
#include "Database/DataSheet_Unit.h"
#include "Database/GrowableByteArray.h"
#include "Support/RecordBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
using namespace DataSheetRecordForms;
using namespace RecordBytes;

// The caller owns the copy. The argument must be a terminated string and not null, since strlen
// and strcpy read it; the extra byte is for the terminator.
HeapText Text(const char* text)
{
    HeapText out(new char[std::strlen(text) + 1]);
    std::strcpy(out.get(), text);
    return out;
}

TEST(CodexRecords, BinaryFactionListSkipsAnAbsentFaction)
{
    FakeResolver resolver;
    DataSheet_CodexUnit knight;
    resolver.Add(knight, "knight.codexunit");
    resolver.m_texts["f1.name"] = "Veskar";
    // The three list entries begin with presence words 1, 0 and 1. Nothing follows the 0, so the
    // reader has to go straight on to the third entry, and the list ends up with two factions.
    const Bytes image = Cat({I32(34), I32(3), I32(1), Str("f1.name"), Str("f1.desc"),
                             Cat({I32(2), Str("knight.codexunit"), Str("gone.codexunit")}), I32(0), I32(1),
                             Str("f3.name"), Str("f3.desc"), I32(0)});
    DataSheet_CodexListFaction list;
    DataSheetReadArraySerializer reader(image);
    ASSERT_TRUE(ReadBinary(resolver, reader, &list, 1, false));
    EXPECT_EQ(reader.Remaining(), 0u);
    ASSERT_EQ(list.m_factions.Num(), 2u);
    const DataSheet_CodexFaction& first = list.m_factions.At(0);
    EXPECT_EQ(first.GetClassId(), DataSheet_CodexFaction::CLASS_ID);
    EXPECT_STREQ(first.m_name.text, "Veskar");
    ASSERT_EQ(first.m_units.Count(), 2u);
    EXPECT_EQ(first.m_units.At(0), &knight);
    // The resolver does not know gone.codexunit. Its slot stays as null, so units keep the
    // positions they have in the stream.
    EXPECT_EQ(first.m_units.At(1), nullptr);
    EXPECT_EQ(list.m_factions.At(1).m_desc.key, "f3.desc");
    EXPECT_EQ(list.m_factions.At(1).m_units.Count(), 0u);
}

TEST(CodexRecords, FactionWithSixHundredUnitNamesKeepsTheFirst512)
{
    FakeResolver resolver;
    DataSheet_CodexUnit knight;
    resolver.Add(knight, "knight.codexunit");
    // The 88 names past the limit still have to be read off the stream, or the second faction
    // would start in the middle of them.
    Bytes names = I32(600);
    for (int i = 0; i < 600; ++i)
        names = Cat({names, Str("knight.codexunit")});
    const Bytes image = Cat({I32(34), I32(2), I32(1), Str("n"), Str("d"), names, I32(1), Str("n2"), Str("d2"), I32(0)});
    DataSheet_CodexListFaction list;
    DataSheetReadArraySerializer reader(image);
    ASSERT_TRUE(ReadBinary(resolver, reader, &list, 1, false));
    EXPECT_EQ(reader.Remaining(), 0u);
    ASSERT_EQ(list.m_factions.Num(), 2u);
    EXPECT_EQ(list.m_factions.At(0).m_units.Count(), 512u);
    EXPECT_EQ(list.m_factions.At(1).m_name.key, "n2");
}

TEST(CodexRecords, TaggedGalleryCountShrinksOrGrowsTheImages)
{
    const Bytes seen = Cat({I32(39), Tag("New", I32(0)), Tag("Enable", I32(1)), {0xFF}});
    struct Case
    {
        std::int32_t n;
    };
    // Starting from five images, a count of 2 leaves pic0 and pic1, and a count of 7 keeps the
    // five and appends two.
    for (const Case c : {Case{2}, Case{7}})
    {
        SCOPED_TRACE(c.n);
        FakeResolver resolver;
        DataSheet_CodexGallery gallery;
        for (int i = 0; i < 5; ++i)
        {
            DataSheet_CodexImage* image = gallery.m_images.AppendNew();
            image->m_new = true;
            image->m_image = Text(("pic" + std::to_string(i)).c_str());
        }
        Bytes images = I32(c.n);
        for (std::int32_t i = 0; i < c.n; ++i)
            images = Cat({images, seen});
        const Bytes stream = Cat({I32(40), Tag("Images", images), {0xFF}});
        DataSheetReadArraySerializer reader(stream);
        ASSERT_TRUE(ReadTagged(resolver, &gallery, reader));
        EXPECT_EQ(reader.Remaining(), 0u);
        ASSERT_EQ(gallery.m_images.Num(), static_cast<std::uint32_t>(c.n));
        for (std::uint32_t i = 0; i < gallery.m_images.Num(); ++i)
        {
            const DataSheet_CodexImage& image = gallery.m_images.At(i);
            EXPECT_FALSE(image.m_new);
            EXPECT_TRUE(image.m_enable);
            // The stream carries no picture name, so the first five images keep theirs and the
            // appended ones have none.
            if (i < 5)
                EXPECT_STREQ(image.m_image.get(), ("pic" + std::to_string(i)).c_str());
            else
            {
                EXPECT_EQ(image.m_image, nullptr);
                EXPECT_EQ(image.m_text.text, nullptr);
            }
        }
    }
}

// Chapter list image with one chapter of one sub-chapter holding `paragraphs` pictures.
Bytes ChapterListImage(const std::string& suffix, std::int32_t paragraphs, std::int32_t isNew, std::int32_t enable)
{
    Bytes list = I32(paragraphs);
    for (std::int32_t i = 0; i < paragraphs; ++i)
        list = Cat({list, I32(1), Str("p.text" + suffix), Str("pic" + std::to_string(i) + suffix)});
    // The two flags come after the paragraph list, so they read correctly only if the reader
    // consumed the whole list. The suffix lets a test tell the texts of one load from those of
    // another.
    return Cat({I32(38), I32(1), I32(1), Str("ch.title" + suffix), I32(1), I32(1), Str("sc.title" + suffix), list,
                I32(isNew), I32(enable)});
}

TEST(CodexRecords, ChapterProgressCarriesNoParagraphAndReadsFlagsBack)
{
    FakeResolver resolver;
    DataSheet_CodexListChapter chapters;
    const Bytes image = ChapterListImage("", 2, 1, 0);
    DataSheetReadArraySerializer binary(image);
    ASSERT_TRUE(ReadBinary(resolver, binary, &chapters, 1, false));
    ASSERT_EQ(binary.Remaining(), 0u);

    GrowableByteArray array;
    DataSheetWriteArraySerializer writer(&array);
    // The paragraph class is left out of the filter, so each of the two paragraphs is written as a
    // lone 0 after the count.
    ASSERT_TRUE(WriteTagged(&chapters, writer, {{38, true}, {37, true}, {36, true}}));
    const Bytes subChapter = Cat({I32(36), Tag("Paragraphs", Cat({I32(2), I32(0), I32(0)})), Tag("New", I32(1)),
                                  Tag("Enable", I32(0)), {0xFF}});
    const Bytes expected = Cat({I32(38), Tag("Chapters", Cat({I32(1), I32(37),
                                                              Tag("Sub Chapter", Cat({I32(1), subChapter})), {0xFF}})),
                                {0xFF}});
    EXPECT_EQ(Written(array), expected);

    // Both flags are turned around, so their old values can only come back from the stream. The
    // reference is used again after the read, which relies on the sub-chapter staying in place.
    DataSheet_CodexSubChapter& sub = chapters.m_chapters.At(0).m_subChapters.At(0);
    sub.m_new = false;
    sub.m_enable = true;
    DataSheetReadArraySerializer reader(expected);
    ASSERT_TRUE(ReadTagged(resolver, &chapters, reader));
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_TRUE(sub.m_new);
    EXPECT_FALSE(sub.m_enable);
    // A 0 for a paragraph leaves the existing one alone, so the picture and text key from the
    // binary load remain.
    ASSERT_EQ(sub.m_paragraphs.Num(), 2u);
    EXPECT_STREQ(sub.m_paragraphs.At(1).m_image.get(), "pic1");
    EXPECT_EQ(sub.m_paragraphs.At(1).m_text.key, "p.text");
}

TEST(CodexRecords, ReloadWithAnotherParagraphCountRebuildsTheListAndReadsTheFlagsAfterIt)
{
    FakeResolver resolver;
    DataSheet_CodexListChapter chapters;
    const Bytes image = ChapterListImage("", 1, 0, 0);
    DataSheetReadArraySerializer binary(image);
    ASSERT_TRUE(ReadBinary(resolver, binary, &chapters, 1, false));
    resolver.CacheSheet(4, chapters);

    // Chapter and sub-chapter counts stay at one while the paragraph count goes from 1 to 3, and
    // both flags go from 0 to 1.
    const Bytes changed = ChapterListImage("_v2", 3, 1, 1);
    DataSheetReadArraySerializer reader(changed);
    VisitedSheets visited;
    ASSERT_TRUE(ReadBinaryInto(resolver, reader, &chapters, 4, visited));
    EXPECT_EQ(reader.Remaining(), 0u);
    const DataSheet_CodexSubChapter& sub = chapters.m_chapters.At(0).m_subChapters.At(0);
    EXPECT_EQ(sub.m_title.key, "sc.title");  // read in place: the first load's text stays
    ASSERT_EQ(sub.m_paragraphs.Num(), 3u);
    EXPECT_STREQ(sub.m_paragraphs.At(2).m_image.get(), "pic2_v2");
    EXPECT_TRUE(sub.m_new);
    EXPECT_TRUE(sub.m_enable);
}
}
