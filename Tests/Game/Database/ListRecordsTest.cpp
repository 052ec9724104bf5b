/*
 * Checks list records in their binary and tagged forms, and the manager getters that load records
 * under fixed names. The first tests build byte images by hand, read them through a fake resolver
 * that turns names into records, and look at Remaining() to prove the whole image was consumed.
 * The later ones save binary images into a temporary database, start a CDataSheetManager on that
 * folder and ask it for records, so the saving has to come before Init. References between records
 * travel as names, which is why a record needs its name before anything pointing to it is written.
 */
#include "Database/CDataSheetManager.h"
#include "Database/DataFile.h"
#include "Database/DataSheetRecordForms.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_Codex.h"
#include "Database/DataSheet_Lists.h"
#include "Database/DataSheet_Map.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Sound.h"
#include "Database/DataSheet_Unit.h"
#include "Database/GameDesignData.h"
#include "Database/GrowableByteArray.h"
#include "Support/DataFileFixtures.h"
#include "Support/RecordBytes.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace DataSheetRecordForms;
using namespace RecordBytes;
using DataSheetSerializer::DataFile;
using DataSheetSerializer::Table;

TEST(ListRecords, StringListTaggedIsItsClassIdAndTheEndMarker)
{
    // The list holds an entry, yet the expected bytes are just the id 46 and 0xFF: the tagged form
    // carries no strings, so a list saved that way loses them.
    StringList strings;
    strings.m_strings.InsertAt(0, "kept");
    GrowableByteArray array;
    DataSheetWriteArraySerializer writer(&array);
    ASSERT_TRUE(WriteTagged(&strings, writer, {{46, true}}));
    EXPECT_EQ(Written(array), Cat({I32(46), {0xFF}}));
}

TEST(ListRecords, BinaryListsKeepNoneEntriesAndCopyTheirTexts)
{
    FakeResolver resolver;
    DataSheet_Unit knight;
    resolver.Add(knight, "knight.unit");
    UnitList units;
    // After the class id 44 and the count 3 come the names. "gone.unit" was not added to the
    // resolver, so slot 1 becomes null instead of being dropped, and the repeated knight fills
    // both slots 0 and 2. Positions therefore match the stored order.
    const Bytes unitImage = Cat({I32(44), I32(3), Str("knight.unit"), Str("gone.unit"), Str("knight.unit")});
    DataSheetReadArraySerializer unitReader(unitImage);
    ASSERT_TRUE(ReadBinary(resolver, unitReader, &units, 1, false));
    EXPECT_EQ(unitReader.Remaining(), 0u);
    ASSERT_EQ(units.m_units.Count(), 3u);
    EXPECT_EQ(units.m_units.At(0), &knight);
    EXPECT_EQ(units.m_units.At(1), nullptr);
    EXPECT_EQ(units.m_units.At(2), &knight);

    StringList strings;
    // Without this old entry the test could not tell replacing from appending: a count of 2 after
    // the read, not 3, shows that the list is emptied first.
    strings.m_strings.InsertAt(0, "old");
    const Bytes stringImage = Cat({I32(46), I32(2), Str("first"), Str("")});
    DataSheetReadArraySerializer stringReader(stringImage);
    ASSERT_TRUE(ReadBinary(resolver, stringReader, &strings, 1, false));
    EXPECT_EQ(stringReader.Remaining(), 0u);
    ASSERT_EQ(strings.m_strings.Count(), 2u);
    EXPECT_EQ(strings.m_strings.At(0), "first");
    EXPECT_EQ(strings.m_strings.At(1), "");

    DataSheet_Tips tips;
    // Each tip is an int32 1 followed by a text key. The resolver fixture knows "k" without any
    // setup here, while "tip.unknown" gets the marker text and still counts as a tip.
    const Bytes tipsImage = Cat({I32(42), I32(2), I32(1), Str("k"), I32(1), Str("tip.unknown")});
    DataSheetReadArraySerializer tipsReader(tipsImage);
    ASSERT_TRUE(ReadBinary(resolver, tipsReader, &tips, 1, false));
    EXPECT_EQ(tipsReader.Remaining(), 0u);
    ASSERT_EQ(tips.m_tips.Num(), 2u);
    EXPECT_STREQ(tips.m_tips.At(0).m_text.text, "text");
    EXPECT_STREQ(tips.m_tips.At(1).m_text.text, "*** Unknown Translation ***");
}

void WriteDatabase(const TestSupport::TempFolder& root, const std::vector<TestSupport::NamedRecord>& records)
{
    TestSupport::SaveRecordDatabase(root.Path(), records);
}

Bytes BinaryOf(CDataSheet& record)
{
    return TestSupport::BinaryImageOf(record);
}

TEST(ListRecords, TypedGettersLoadTheirFixedRecords)
{
    auto design = std::make_unique<GameDesignData>();
    DataSheet_Map map;
    DataSheet_Sound sound;
    // The sound list refers to its entries by name, so this has to be set before BinaryOf(sounds)
    // runs further down; the loaded list then finds the click.sound record of the same database.
    sound.SetName("click.sound");
    SoundList sounds;
    sounds.m_sounds.InsertAt(0, &sound);
    TestSupport::TempFolder folder;
    // The file names are the fixed ones the getters look up, so they must match exactly.
    // "missing.unit" has no record here on purpose.
    WriteDatabase(folder, {{"main.gd", BinaryOf(*design)},
                           {"ford.map", BinaryOf(map)},
                           {"click.sound", BinaryOf(sound)},
                           {"main.codexfactionlist", Cat({I32(34), I32(0)})},
                           {"main.codexchapterlist", Cat({I32(38), I32(0)})},
                           {"main.codexgallery", Cat({I32(40), I32(1), I32(1), Str("pic.text"), I32(1), I32(0),
                                                      Str("pic")})},
                           {"LoadingTips.tips", Cat({I32(42), I32(0)})},
                           {"AnimViewer.unitlist", Cat({I32(44), I32(1), Str("missing.unit")})},
                           {"Activables.soundlist", BinaryOf(sounds)}});
    CDataSheetManager manager;
    // No text manager is passed; records still load, and the checks below avoid localized texts.
    ASSERT_TRUE(manager.Init(nullptr, folder.Path() + "/"));

    GameDesignData* loadedDesign = manager.GetGameDesignData();
    ASSERT_NE(loadedDesign, nullptr);
    EXPECT_STREQ(loadedDesign->GetName(), "main.gd");
    ASSERT_NE(manager.GetOrLoadMap("ford.map"), nullptr);
    EXPECT_EQ(manager.GetOrLoadMap("main.gd"), nullptr);  // another class
    ASSERT_NE(manager.GetCodexFactionList(), nullptr);
    ASSERT_NE(manager.GetCodexChapterList(), nullptr);
    DataSheet_CodexGallery* gallery = manager.GetCodexGallery();
    ASSERT_NE(gallery, nullptr);
    ASSERT_EQ(gallery->m_images.Num(), 1u);
    EXPECT_TRUE(gallery->m_images.At(0).m_new);
    EXPECT_STREQ(gallery->m_images.At(0).m_image.get(), "pic");
    DataSheet_Tips* tips = manager.GetLoadingTips();
    ASSERT_NE(tips, nullptr);
    EXPECT_EQ(tips->m_tips.Num(), 0u);
    UnitList* units = manager.GetAnimViewerUnitList();
    ASSERT_NE(units, nullptr);
    // As in the hand-built image, an unresolved name keeps its slot: the count stays 1 and the
    // entry is null.
    ASSERT_EQ(units->m_units.Count(), 1u);
    EXPECT_EQ(units->m_units.At(0), nullptr);
    SoundList* activables = manager.GetActivableSoundList();
    ASSERT_NE(activables, nullptr);
    ASSERT_EQ(activables->m_sounds.Count(), 1u);
    ASSERT_NE(activables->m_sounds.At(0), nullptr);
    EXPECT_STREQ(activables->m_sounds.At(0)->GetName(), "click.sound");
    EXPECT_EQ(manager.GetGameDesignData(), loadedDesign);  // cached
}

TEST(ListRecords, TypedGettersGiveNoneForADatabaseWithoutTheirRecords)
{
    // One valid record lets Init succeed, so the nulls below come from the absent records and not
    // from a database that failed to open.
    DataSheet_Map map;
    TestSupport::TempFolder folder;
    WriteDatabase(folder, {{"ford.map", BinaryOf(map)}});
    CDataSheetManager manager;
    ASSERT_TRUE(manager.Init(nullptr, folder.Path() + "/"));
    EXPECT_EQ(manager.GetGameDesignData(), nullptr);
    EXPECT_EQ(manager.GetCodexFactionList(), nullptr);
    EXPECT_EQ(manager.GetCodexChapterList(), nullptr);
    EXPECT_EQ(manager.GetCodexGallery(), nullptr);
    EXPECT_EQ(manager.GetLoadingTips(), nullptr);
    EXPECT_EQ(manager.GetAnimViewerUnitList(), nullptr);
    EXPECT_EQ(manager.GetActivableSoundList(), nullptr);
    EXPECT_EQ(manager.GetOrLoadMap("other.map"), nullptr);
}

TEST(ListRecords, SkillAndUnitNamingEachOtherBothLoadAndTheTaggedWriteRefusesTheCycle)
{
    DataSheet_Unit unitSource;
    DataSheet_Skill skillSource;
    // Both names are set before either image is taken, because each record stores the other one by
    // name. That also keeps the binary images finite although the records point at each other.
    unitSource.SetName("knight.unit");
    skillSource.SetName("strike.skill");
    skillSource.m_unitSheet = &unitSource;
    unitSource.m_skills.InsertAt(0, &skillSource);
    TestSupport::TempFolder folder;
    WriteDatabase(folder, {{"strike.skill", BinaryOf(skillSource)}, {"knight.unit", BinaryOf(unitSource)}});
    CDataSheetManager manager;
    ASSERT_TRUE(manager.Init(nullptr, folder.Path() + "/"));

    auto* skill = manager.GetDataSheet<DataSheet_Skill>("strike.skill");
    ASSERT_NE(skill, nullptr);
    auto* unit = manager.GetDataSheet<DataSheet_Unit>("knight.unit");
    ASSERT_NE(unit, nullptr);
    // Loading the skill needs the unit, which needs the skill again. Comparing addresses in both
    // directions shows that the cycle closes on the same two objects and that no second copy was
    // made.
    EXPECT_EQ(skill->m_unitSheet, unit);
    ASSERT_EQ(unit->m_skills.Count(), 1u);
    EXPECT_EQ(unit->m_skills.At(0), skill);

    ClassIdFilter everything;
    // A filter that lets these classes through makes the writer put referenced records in full
    // instead of stopping at their names. Skill, unit, skill would then nest without end, so the
    // writer has to fail.
    for (std::int32_t id = 1; id <= 47; ++id)
        everything[id] = true;
    GrowableByteArray array;
    DataSheetWriteArraySerializer writer(&array);
    WriteTagged(skill, writer, everything);
    EXPECT_TRUE(writer.HasFailed());
}
}
