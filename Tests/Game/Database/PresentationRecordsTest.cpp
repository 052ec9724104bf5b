/*
 * Checks the records behind effects, sounds, skill effects and projectiles. Each test builds a
 * binary image or a tagged stream, reads it with a fake resolver that maps names to local records,
 * and compares fields and leftover bytes. Among the cases are an absent nested position, a list
 * longer than its capacity, references that are empty or unknown, and a reload into a filled
 * projectile. Several tests give fields other values before reading, so that a field left
 * untouched cannot pass for one that was read.
 */
#include "Database/DataSheetRecordForms.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_Fx.h"
#include "Database/DataSheet_Projectile.h"
#include "Database/DataSheet_SkillFx.h"
#include "Database/DataSheet_Sound.h"
#include "Database/GrowableByteArray.h"
#include "Support/RecordBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace DataSheetRecordForms;
using namespace RecordBytes;

Bytes Position(const char* layout, float x, std::int32_t orientation, std::int32_t link)
{
    // The three offsets are x, x + 1 and x + 2, so one number tells them apart: 7 for the third
    // position gives a z offset of 9.
    return Cat({Str(layout), Str("bone"), Str(""), F32(x), F32(x + 1.0f), F32(x + 2.0f), I32(orientation), I32(link)});
}

TEST(PresentationRecords, FxWithAbsentSecondPositionKeepsItEmptyAndReadsTheThird)
{
    // An int32 comes before each position: 1 when its fields follow, 0 when it is absent. The
    // second one is a lone 0, and the third must start right after it.
    const Bytes image = Cat({I32(4), I32(1), Position("one", 1.0f, 4, 1), I32(0), I32(1), Position("three", 7.0f, 2, 0),
                             F32(0.5f)});
    FakeResolver resolver;
    DataSheet_Fx fx;
    DataSheetReadArraySerializer reader(image);
    ASSERT_TRUE(ReadBinary(resolver, reader, &fx, 1, false));
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_STREQ(fx.m_fx1.m_layout.get(), "one");
    EXPECT_TRUE(fx.m_fx1.m_link);
    // An absent position is still an object inside the effect, with its class id and default
    // values. Its layout is null, not an empty string, so code using it has to allow for null.
    EXPECT_EQ(fx.m_fx2.GetClassId(), DataSheet_FxPosition::CLASS_ID);
    EXPECT_STREQ(fx.m_fx2.GetName(), "");
    EXPECT_EQ(fx.m_fx2.m_layout, nullptr);
    EXPECT_EQ(fx.m_fx2.m_xOffset, 0.0f);
    EXPECT_STREQ(fx.m_fx3.m_layout.get(), "three");
    EXPECT_STREQ(fx.m_fx3.m_bone.get(), "bone");
    EXPECT_EQ(fx.m_fx3.m_zOffset, 9.0f);
    EXPECT_EQ(fx.m_fx3.m_orientation, 2);
    EXPECT_FALSE(fx.m_fx3.m_link);
    EXPECT_EQ(fx.m_fadeOut, 0.5f);
}

TEST(PresentationRecords, SoundWithMoreFilesThanItsCapacityKeepsTheFirstAndReadsOn)
{
    Bytes image = Cat({I32(2), Str("Rain"), I32(130)});
    for (int i = 0; i < 130; ++i)
    {
        const Bytes file = Str("rain" + std::to_string(i) + ".wav");
        image.insert(image.end(), file.begin(), file.end());
    }
    // These fields follow the 130 names. A reader that stopped at its capacity without consuming
    // the surplus names would take their bytes for the dimensions and everything after them.
    const Bytes tail = Cat({I32(2), F32(1.0f), F32(30.0f), F32(0.75f), F32(0.25f), F32(0.5f), I32(1), I32(0), I32(3),
                            I32(4), I32(5), I32(2), I32(1), I32(3), F32(1.5f), F32(6.5f)});
    image.insert(image.end(), tail.begin(), tail.end());
    FakeResolver resolver;
    DataSheet_Sound sound;
    DataSheetReadArraySerializer reader(image);
    ASSERT_TRUE(ReadBinary(resolver, reader, &sound, 1, false));
    EXPECT_EQ(reader.Remaining(), 0u);
    // The names past the capacity are lost without making the read fail.
    ASSERT_EQ(sound.m_files.Count(), DataSheet_Sound::MAX_FILES);
    EXPECT_EQ(sound.m_files.At(127), "rain127.wav");
    EXPECT_EQ(sound.m_dimensions, 2);
    EXPECT_EQ(sound.m_distanceMax, 30.0f);
    EXPECT_TRUE(sound.m_playInFow);
    EXPECT_FALSE(sound.m_loop);
    EXPECT_EQ(sound.m_bus, 2);
    EXPECT_TRUE(sound.m_stepLoop);
    EXPECT_EQ(sound.m_listMode, 3);
    EXPECT_EQ(sound.m_maxWait, 6.5f);
}

TEST(PresentationRecords, SkillFxWithEmptyCastSfxHoldsNoneAndWritesAnEmptyNameAlone)
{
    FakeResolver resolver;
    DataSheet_Fx warmupFx;
    DataSheet_Fx castFx;
    DataSheet_Sound warmupSfx;
    resolver.Add(warmupFx, "warm.fx");
    resolver.Add(castFx, "cast.fx");
    resolver.Add(warmupSfx, "warm.sfx");
    // Effect and sound names alternate, for warmup, cast, channel and behaviour. Empty names and
    // "missing.fx", which the resolver was not given, both end up as null.
    const Bytes image = Cat({I32(5), Str("warm.fx"), Str("warm.sfx"), Str("cast.fx"), Str(""), Str(""), Str(""),
                             Str("missing.fx"), Str("")});
    DataSheet_SkillFx skillFx;
    DataSheetReadArraySerializer reader(image);
    ASSERT_TRUE(ReadBinary(resolver, reader, &skillFx, 1, false));
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(skillFx.m_warmupFx, &warmupFx);
    EXPECT_EQ(skillFx.m_warmupSfx, &warmupSfx);
    EXPECT_EQ(skillFx.m_castFx, &castFx);
    EXPECT_EQ(skillFx.m_castSfx, nullptr);
    EXPECT_EQ(skillFx.m_behaviourFx, nullptr);  // a name the database does not hold

    // Only class 5 passes: each referenced record is a lone int32 0; a none reference is the empty name alone.
    const Bytes golden = Cat({I32(5), Tag("Warmup Fx", Cat({Str("warm.fx"), I32(0)})),
                              Tag("Warmup Sfx", Cat({Str("warm.sfx"), I32(0)})),
                              Tag("Cast Fx", Cat({Str("cast.fx"), I32(0)})), Tag("Cast Sfx", Str("")),
                              Tag("Channel Fx", Str("")), Tag("Channel Sfx", Str("")), Tag("Behaviour Fx", Str("")),
                              Tag("Behaviour Sfx", Str("")), {0xFF}});
    GrowableByteArray out;
    DataSheetWriteArraySerializer writer(&out);
    EXPECT_TRUE(WriteTagged(&skillFx, writer, {{5, true}}));
    // The name "missing.fx" is gone from the output: once read as null, the reference is written
    // like an empty one, so the unknown name does not survive a read and a write.
    EXPECT_EQ(Written(out), golden);

    DataSheet_SkillFx back;
    // Set beforehand so that the null at the end proves that an empty name in a tagged stream
    // clears the reference.
    back.m_castSfx = &warmupSfx;
    DataSheetReadArraySerializer tagged(golden);
    EXPECT_TRUE(ReadTagged(resolver, &back, tagged));
    EXPECT_FALSE(tagged.HasFailed());
    EXPECT_EQ(tagged.Remaining(), 0u);
    EXPECT_EQ(back.m_castFx, &castFx);
    EXPECT_EQ(back.m_castSfx, nullptr);
}

TEST(PresentationRecords, SkillFxTaggedWithFxClassesCarriesThePlacedEffectsOfItsFx)
{
    FakeResolver resolver;
    DataSheet_Fx castFx;
    resolver.Add(castFx, "cast.fx");
    castFx.m_fx2.m_yOffset = 2.5f;
    castFx.m_fadeOut = 0.25f;
    DataSheet_SkillFx skillFx;
    skillFx.m_castFx = &castFx;
    GrowableByteArray out;
    DataSheetWriteArraySerializer writer(&out);
    // With classes 4 and 3 let through as well, the fields of the effect and of its positions are
    // written inside the skill effect, and not just the effect's name and a 0.
    ASSERT_TRUE(WriteTagged(&skillFx, writer, {{5, true}, {4, true}, {3, true}}));

    // Spoiled after the write, so 2.5 and 0.25 can come back only from the stream. The reader
    // finds the effect by name and fills this same object, which means that a tagged read can
    // change records other than the one it was called for.
    castFx.m_fx2.m_yOffset = -1.0f;
    castFx.m_fadeOut = -1.0f;
    const Bytes bytes = Written(out);
    DataSheetReadArraySerializer reader(bytes);
    EXPECT_TRUE(ReadTagged(resolver, &skillFx, reader));
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(castFx.m_fx2.m_yOffset, 2.5f);
    EXPECT_EQ(castFx.m_fadeOut, 0.25f);
}

TEST(PresentationRecords, ProjectileReloadKeepsTextsAndRebuildsHitFxs)
{
    FakeResolver resolver;
    DataSheet_Fx sparks;
    DataSheet_Fx smoke;
    DataSheet_Sound thud;
    resolver.Add(sparks, "sparks.fx");
    resolver.Add(smoke, "smoke.fx");
    resolver.Add(thud, "thud.sfx");
    // The first image names two hit effects and a sound; the second drops sparks, keeps smoke and
    // leaves the sound empty.
    const Bytes first = Cat({I32(6), Str("Arrow"), F32(20.0f), I32(1), Str("arrow.mdl"), I32(2), Str("sparks.fx"),
                             Str("smoke.fx"), Str("thud.sfx"), F32(1.0f), F32(2.0f), F32(3.0f)});
    DataSheet_Projectile projectile;
    DataSheetReadArraySerializer firstReader(first);
    ASSERT_TRUE(ReadBinary(resolver, firstReader, &projectile, 3, true));
    ASSERT_EQ(projectile.m_hitFxs.Count(), 2u);

    const Bytes second = Cat({I32(6), Str("Bolt"), F32(25.0f), I32(2), Str("bolt.mdl"), I32(1), Str("smoke.fx"),
                              Str(""), F32(4.0f), F32(5.0f), F32(6.0f)});
    DataSheetReadArraySerializer secondReader(second);
    VisitedSheets visited;
    ASSERT_TRUE(ReadBinaryInto(resolver, secondReader, &projectile, 3, visited));
    EXPECT_EQ(secondReader.Remaining(), 0u);
    // Label and model keep their first values although the second image has others, while the
    // numbers are taken from it.
    EXPECT_STREQ(projectile.m_label.get(), "Arrow");
    EXPECT_STREQ(projectile.m_model.get(), "arrow.mdl");
    EXPECT_EQ(projectile.m_speed, 25.0f);
    EXPECT_EQ(projectile.m_constraintType, 2);
    // The list is rebuilt, not extended: one entry is left, where appending would give three.
    ASSERT_EQ(projectile.m_hitFxs.Count(), 1u);
    EXPECT_EQ(projectile.m_hitFxs.At(0), &smoke);
    EXPECT_EQ(projectile.m_hitSfx, nullptr);
    EXPECT_EQ(projectile.m_initSpeedZ, 6.0f);
    // The reload reaches just the record the new image still names. Sparks and the sound are not
    // reloaded, and the first read, which built the references, added nothing to this list.
    EXPECT_EQ(resolver.m_reloaded, std::vector<CDataSheet*>{&smoke});
}
}
