/*
 * Checks the mapping of source asset paths to cooked ones, which rewrites a fixed-size request in
 * place. A table of paths drives one parameterised test for the result, the new path and the
 * fields that must stay untouched; the remaining tests cover effect hashes, the single instance,
 * and paths at the limit of the field. Failure takes two forms: a path with a parent folder
 * component is emptied, while one without a usable extension still gets the Data/ prefix.
 */
#include "Common/AssetPathMapper.h"

#include "Common/Crc32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// snprintf cuts a text that is too long and always terminates it, so a test with a very long path
// has to check that it arrived whole. The value and kind are arbitrary marks that the mapping must
// not change.
AssetRequest MakeRequest(const std::string& path, const std::string& extraText = "")
{
    AssetRequest request;
    std::snprintf(request.m_path, sizeof(request.m_path), "%s", path.c_str());
    std::snprintf(request.m_extraText, sizeof(request.m_extraText), "%s", extraText.c_str());
    request.m_value = 0xA5A5A5A5u;
    request.m_kind = 7;
    return request;
}

// Looks at the whole field and not just its first byte, so old text left behind a terminator is
// found.
bool IsAllZero(const char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
    {
        if (bytes[i] != '\0')
            return false;
    }
    return true;
}

// The cooked path is checked for failing cases too; an empty one means that the path was cleared.
struct MapCase
{
    const char* source;
    const char* extraText;
    bool ok;
    std::string cooked;
};

const MapCase MAP_CASES[] = {
    {"Props/Barrel.fbx", "", true, "Data/Props/Barrel.qef"},
    {"Props/Barrel.FBX", "", true, "Data/Props/Barrel.qef"},
    {"Models/Hero.dae", "", true, "Data/Models/Hero.qef"},
    {"3D/FX/FX_Ping.layout", "", true, "Data/3D/FX/FX_Ping.qef"},
    {"3D/FX/FX_Ping.LaYoUt", "", true, "Data/3D/FX/FX_Ping.qef"},
    {"Sound/Horn.ogg", "", true, "Data/Sound/Horn.ogg"},
    {"Sound/Horn.OGG", "", true, "Data/Sound/Horn.ogg"},
    {"Textures/Grass.tga", "", true, "Data/Textures/Grass.dds"},
    {"Textures/Grass.PNG", "", true, "Data/Textures/Grass.dds"},
    {"Anim/Skeleton.hkx", "", true, "Data/Anim/Skeleton.hkx"},
    {"Anim/Skeleton.HKX", "", true, "Data/Anim/Skeleton.hkx"},
    {"Anim/Walk.anim", "", true, "Data/Anim/Walk.anim"},
    {"Anim/Walk.Anim", "", true, "Data/Anim/Walk.anim"},
    {"Shaders/Water.fx", "", true, "Data/Shaders/Water_00000000.fxo"},
    {"Shaders/Water.FX", "", true, "Data/Shaders/Water_00000000.fxo"},
    {"Shaders/Water.fx", "abc", true, "Data/Shaders/Water_ca6598d0.fxo"},
    {"Config/Foo.XmL", "", true, "Data/Config/Foo.XmL"},
    {"Config/Foo.", "", true, "Data/Config/Foo."},
    {"Archive.v2/Notes.txt", "", true, "Data/Archive.v2/Notes.txt"},
    {"Props/.fbx", "", true, "Data/Props/.qef"},  // the dot is not the name's first character
    {"Name.fifteenchars1234", "", false, "Data/Name.fifteenchars1234"},  // 16 characters after the dot
    {"Name.fifteenchars123", "", true, "Data/Name.fifteenchars123"},  // exactly 15
    {"Props/Barrel", "", false, "Data/Props/Barrel"},
    {"", "", false, "Data/"},
    {".fbx", "", false, "Data/.fbx"},
    {"../Secrets.fbx", "", false, ""},
    {"Props/../../Secrets.fbx", "", false, ""},
    {"Props\\..\\Secrets.tga", "", false, ""},
    {"Props/..", "", false, ""},
    {"..", "", false, ""},
    {"Props/..Barrel.fbx", "", true, "Data/Props/..Barrel.qef"},  // ".." inside a component is only a name
};

class MapAssetPathTest : public testing::TestWithParam<MapCase>
{
};

TEST_P(MapAssetPathTest, RewritesThePathAndClearsTheExtraText)
{
    const MapCase& c = GetParam();
    // The generated test names carry only an index, so the trace adds the source path to a
    // failure.
    SCOPED_TRACE(c.source);
    AssetRequest request = MakeRequest(c.source, c.extraText);
    EXPECT_EQ(AssetPathMapper::GetInstance().MapAssetPath(request), c.ok);
    EXPECT_EQ(std::string(request.m_path), c.cooked);
    // This holds for every row, so the extra text is cleared even when the path is refused.
    EXPECT_TRUE(IsAllZero(request.m_extraText, sizeof(request.m_extraText)));
    EXPECT_EQ(request.m_value, 0xA5A5A5A5u);
    EXPECT_EQ(request.m_kind, 7);
}

INSTANTIATE_TEST_SUITE_P(AssetPathMapper, MapAssetPathTest, testing::ValuesIn(MAP_CASES));

TEST(AssetPathMapper, OneEffectWithTwoDefineTextsGivesTwoCookedFiles)
{
    const char* defines = "#define SHADOWS 1\n#define FOG 0\n";
    char expected[64];
    // %08x pads the hash with leading zeros to the fixed eight digits of the cooked name.
    std::snprintf(expected, sizeof(expected), "Data/FX/Unit_%08x.fxo", Common::HashString(defines));

    AssetRequest withDefines = MakeRequest("FX/Unit.fx", defines);
    AssetRequest withoutDefines = MakeRequest("FX/Unit.fx");
    AssetPathMapper::GetInstance().MapAssetPath(withDefines);
    AssetPathMapper::GetInstance().MapAssetPath(withoutDefines);
    EXPECT_STREQ(withDefines.m_path, expected);
    EXPECT_STREQ(withoutDefines.m_path, "Data/FX/Unit_00000000.fxo");
}

TEST(AssetPathMapper, GetInstanceAlwaysGivesTheSameMapper)
{
    EXPECT_EQ(&AssetPathMapper::GetInstance(), &AssetPathMapper::GetInstance());
}

TEST(AssetPathMapper, ResultLongerThanThePathFieldIsCutAndTerminated)
{
    // 418 characters of name and ".fbx" would become 5 + 418 + 4 characters.
    const std::string base(AssetRequest::PATH_SIZE - 6, 'a');
    AssetRequest request = MakeRequest(base + ".fbx");
    // Makes sure that the source path itself was not cut: 418 + 4 = 422 characters still fit in
    // the field with a terminator.
    ASSERT_EQ(std::strlen(request.m_path), AssetRequest::PATH_SIZE - 2);
    AssetPathMapper::GetInstance().MapAssetPath(request);
    // The field holds 423 characters, which Data/ and the 418 letters fill exactly, so the whole
    // new extension is cut off.
    const std::string expected = ("Data/" + base + ".qef").substr(0, AssetRequest::PATH_SIZE - 1);
    EXPECT_EQ(request.m_path[AssetRequest::PATH_SIZE - 1], '\0');
    EXPECT_EQ(std::string(request.m_path), expected);
}

TEST(AssetPathMapper, FieldsWithoutTerminatorAreReadOnlyUpToTheirSize)
{
    AssetRequest request;
    std::memset(request.m_path, 'b', sizeof(request.m_path));
    // The extension takes the last four bytes, so neither field has a terminator and a plain
    // strlen would run past the end. The path must still be recognised as .tga.
    std::memcpy(request.m_path + AssetRequest::PATH_SIZE - 4, ".tga", 4);
    std::memset(request.m_extraText, 'x', sizeof(request.m_extraText));
    EXPECT_TRUE(AssetPathMapper::GetInstance().MapAssetPath(request));
    // Of the 5 + 420 + 4 characters only 423 fit, leaving Data/ and 418 letters. The mapping still
    // reports success for a cut result.
    const std::string expected = ("Data/" + std::string(AssetRequest::PATH_SIZE - 4, 'b') + ".dds")
                                     .substr(0, AssetRequest::PATH_SIZE - 1);
    EXPECT_EQ(std::string(request.m_path), expected);
    EXPECT_TRUE(IsAllZero(request.m_extraText, sizeof(request.m_extraText)));
}

TEST(AssetPathMapper, RefusedNameLeavesNoOldPathBytesBehind)
{
    AssetRequest request = MakeRequest("Props/../../../etc/passwd.tga");
    EXPECT_FALSE(AssetPathMapper::GetInstance().MapAssetPath(request));
    // A string comparison would stop at the first zero byte, so the whole field is checked.
    EXPECT_TRUE(IsAllZero(request.m_path, sizeof(request.m_path)));
}
}
