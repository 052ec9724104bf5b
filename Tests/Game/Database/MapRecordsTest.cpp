/*
 * Checks the map record and the map list in binary form, in tagged form and on reload into an
 * existing object. MapImage builds a full binary map, ReadMap feeds it through a reader, and
 * Targets supplies the resolver with the sound and war band that the image names. The tests
 * compare fields, addresses of resolved records and written bytes. They pin down what a reload
 * keeps, what a tagged stream leaves alone and where a list is cut off.
 */
#include "Database/DataSheetRecordForms.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_Map.h"
#include "Database/DataSheet_Sound.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/GrowableByteArray.h"
#include "Support/RecordBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
using namespace DataSheetRecordForms;
using namespace RecordBytes;

struct Targets
{
    Targets()
    {
        // These names must equal the ones in MapImage, or the briefing and war band read as null.
        // Only "map.title" gets a text, so the other text keys of a map fall back to the unknown
        // marker.
        resolver.Add(briefing, "brief.sound");
        resolver.Add(band, "camp.warband");
        resolver.m_texts["map.title"] = "The Ford";
    }
    FakeResolver resolver;
    DataSheet_Sound briefing;
    DataSheet_WarBand band;
};

// The 21 fields of a map. suffix changes every text; the numbers are the ones a reload takes.
Bytes MapImage(const std::string& suffix, std::int32_t unlocked, std::int32_t skip, std::int32_t steps, float zoom)
{
    // The briefing and war band names take no suffix, so they resolve in a changed image too. The
    // zooms are default, maximum and minimum: 20 gives 40 and 10, exact in a float, so tests may
    // compare with ==.
    return Cat({I32(30), Str("Ford" + suffix), Str("lvl_ford" + suffix), Str("map.chapter" + suffix),
                Str("map.title" + suffix), Str("map.desc" + suffix), Str("map.objs" + suffix),
                Str("img1" + suffix), Str("img2" + suffix), Str("load" + suffix), I32(unlocked),
                Str("extra1" + suffix), I32(skip), Str("brief.sound"), Str("camp.warband"), I32(steps), F32(zoom),
                F32(zoom * 2.0f), F32(zoom / 2.0f), Str("extra2" + suffix), Str("extra3" + suffix),
                Str("extra4" + suffix)});
}

bool ReadMap(Targets& t, DataSheet_Map& map, const Bytes& image)
{
    DataSheetReadArraySerializer reader(image);
    // Leftover bytes count as a failure: a field read with the wrong size would otherwise go
    // unnoticed.
    return ReadBinary(t.resolver, reader, &map, 1, false) && !reader.HasFailed() && reader.Remaining() == 0;
}

TEST(MapRecords, MapBinaryImageReadsEveryFieldAndWritesBackTheSameBytes)
{
    const Bytes image = MapImage("", 1, 0, 5, 20.0f);
    Targets t;
    DataSheet_Map map;
    ASSERT_TRUE(ReadMap(t, map, image));
    EXPECT_STREQ(map.m_mapName.get(), "Ford");
    EXPECT_STREQ(map.m_levelName.get(), "lvl_ford");
    EXPECT_STREQ(map.m_title.text, "The Ford");
    EXPECT_STREQ(map.m_objs.text, "*** Unknown Translation ***");
    EXPECT_STREQ(map.m_imgLoading.get(), "load");
    EXPECT_TRUE(map.m_unlocked);
    EXPECT_STREQ(map.GetWarbandLevel(), "extra1");
    EXPECT_STREQ(map.GetAchievementKey(), "extra2");
    EXPECT_STREQ(map.GetQuickSaveStat(), "extra3");
    EXPECT_FALSE(map.m_skilpWbPage);
    EXPECT_EQ(map.m_briefing, &t.briefing);
    EXPECT_EQ(map.m_warBand, &t.band);
    EXPECT_EQ(map.m_nbZoomStep, 5);
    EXPECT_EQ(map.m_defaultZoom, 20.0f);
    EXPECT_EQ(map.m_maxZoom, 40.0f);
    EXPECT_EQ(map.m_minZoom, 10.0f);
    EXPECT_STREQ(map.GetQuickLoadStat(), "extra4");
    GrowableByteArray array;
    DataSheetWriteArraySerializer writer(&array);
    ASSERT_TRUE(WriteBinary(writer, map));
    // Equal bytes mean that localized texts are written back as their keys: "map.title" and not
    // "The Ford", and "map.objs" even though it has no translation.
    EXPECT_EQ(Written(array), image);
}

TEST(MapRecords, UnlockedStoredAsTwoReadsLocked)
{
    Targets t;
    DataSheet_Map map;
    // The two flags are read differently from plain truth values: a stored 2 leaves the map
    // locked, whereas 1 in the image above unlocked it. The skip flag is 1 here and reads true.
    ASSERT_TRUE(ReadMap(t, map, MapImage("", 2, 1, 5, 20.0f)));
    EXPECT_FALSE(map.m_unlocked);
    EXPECT_TRUE(map.m_skilpWbPage);
}

TEST(MapRecords, ReloadKeepsTextsAndTakesZoomAndFlags)
{
    Targets t;
    DataSheet_Map map;
    ASSERT_TRUE(ReadMap(t, map, MapImage("", 0, 0, 5, 20.0f)));
    t.resolver.CacheSheet(3, map);
    // Every value a reload could take differs from the first image: flags 0 to 1, steps 5 to 8,
    // zoom 20 to 30. The new texts are still consumed from the stream, then dropped in favour of
    // the old ones.
    const Bytes changed = MapImage("_v2", 1, 1, 8, 30.0f);
    DataSheetReadArraySerializer reader(changed);
    VisitedSheets visited;
    ASSERT_TRUE(ReadBinaryInto(t.resolver, reader, &map, 3, visited));
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_STREQ(map.m_mapName.get(), "Ford");
    EXPECT_STREQ(map.m_levelName.get(), "lvl_ford");
    EXPECT_STREQ(map.m_title.text, "The Ford");
    EXPECT_STREQ(map.GetQuickSaveStat(), "extra3");
    EXPECT_TRUE(map.m_unlocked);
    EXPECT_TRUE(map.m_skilpWbPage);
    EXPECT_EQ(map.m_nbZoomStep, 8);
    EXPECT_EQ(map.m_defaultZoom, 30.0f);
    EXPECT_EQ(map.m_minZoom, 15.0f);
    // A reload also passes on to the records the map refers to, so both must be listed; their
    // order is not checked.
    const auto& reloaded = t.resolver.m_reloaded;
    EXPECT_NE(std::find(reloaded.begin(), reloaded.end(), &t.briefing), reloaded.end());
    EXPECT_NE(std::find(reloaded.begin(), reloaded.end(), &t.band), reloaded.end());
}

TEST(MapRecords, TaggedMapWithoutBriefingKeepsItsBriefing)
{
    Targets t;
    DataSheet_Map map;
    // Both references are set beforehand to separate two cases: a field without a tag keeps its
    // value, while a tag with an empty name sets the reference to null.
    map.m_briefing = &t.briefing;
    map.m_warBand = &t.band;
    const Bytes stream = Cat({I32(30), Tag("Unlocked", I32(1)), Tag("WarBand", Str("")), Tag("NbZoomStep", I32(4)),
                              {0xFF}});
    DataSheetReadArraySerializer reader(stream);
    ASSERT_TRUE(ReadTagged(t.resolver, &map, reader));
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_TRUE(map.m_unlocked);
    EXPECT_EQ(map.m_briefing, &t.briefing);
    EXPECT_EQ(map.m_warBand, nullptr);
    EXPECT_EQ(map.m_nbZoomStep, 4);
}

TEST(MapRecords, MapListOfSixHundredNamesKeepsTheFirst512)
{
    Targets t;
    DataSheet_Map map;
    t.resolver.Add(map, "ford.map");
    Bytes image = Cat({I32(31), I32(600)});
    // Index 511 is the last one kept, and its empty name must show up there as null. The 88 names
    // from index 512 on are read and discarded, which is why nothing remains in the reader.
    for (int i = 0; i < 600; ++i)
        image = Cat({image, Str(i == 511 ? "" : "ford.map")});
    MapList list;
    DataSheetReadArraySerializer reader(image);
    ASSERT_TRUE(ReadBinary(t.resolver, reader, &list, 1, false));
    EXPECT_EQ(reader.Remaining(), 0u);
    ASSERT_EQ(list.m_maps.Count(), 512u);
    EXPECT_EQ(list.m_maps.At(0), &map);
    EXPECT_EQ(list.m_maps.At(511), nullptr);
}

TEST(MapRecords, MapListFilteredToItselfWritesNamesAndReadsBackTheSameMaps)
{
    Targets t;
    DataSheet_Map ford;
    DataSheet_Map hill;
    ASSERT_TRUE(ReadMap(t, ford, MapImage("", 1, 0, 5, 20.0f)));
    t.resolver.Add(ford, "ford.map");
    t.resolver.Add(hill, "hill.map");
    // The step counts 5 and 3 let the end of the test see whether reading the list disturbed the
    // maps themselves.
    hill.m_nbZoomStep = 3;
    MapList list;
    list.m_maps.InsertAt(0, &ford);
    list.m_maps.InsertAt(1, &hill);
    GrowableByteArray array;
    DataSheetWriteArraySerializer writer(&array);
    // Class 31 alone passes the filter, so each map is written as its name followed by an int32 0
    // instead of its fields.
    ASSERT_TRUE(WriteTagged(&list, writer, {{31, true}}));
    const Bytes expected =
        Cat({I32(31), Tag("Map list", Cat({I32(2), Str("ford.map"), I32(0), Str("hill.map"), I32(0)})), {0xFF}});
    EXPECT_EQ(Written(array), expected);

    // Emptied so that the two entries found later can only come from the stream.
    list.m_maps.Clear();
    DataSheetReadArraySerializer reader(expected);
    ASSERT_TRUE(ReadTagged(t.resolver, &list, reader));
    EXPECT_EQ(reader.Remaining(), 0u);
    ASSERT_EQ(list.m_maps.Count(), 2u);
    EXPECT_EQ(list.m_maps.At(0), &ford);
    EXPECT_EQ(list.m_maps.At(1), &hill);
    // The 0 after a name means that no fields follow: the maps are found by name and keep what
    // they held.
    EXPECT_TRUE(ford.m_unlocked);
    EXPECT_EQ(ford.m_nbZoomStep, 5);
    EXPECT_EQ(ford.m_briefing, &t.briefing);
    EXPECT_EQ(hill.m_nbZoomStep, 3);
}
}
