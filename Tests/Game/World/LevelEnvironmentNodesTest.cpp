// The level's environment nodes without a renderer: light, light points, particles, weather markers, fog volumes
// and decals keep their values, save them in their order and take the light-quality switch.
#include "World/CFogObject.h"
#include "World/CLevel.h"
#include "World/CLevelNodeDecal.h"
#include "World/CLevelNodeLight.h"
#include "World/CLevelNodeLightPoint.h"
#include "World/CLevelNodeParticle.h"

#include "Support/LevelFixtures.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using TestSupport::LayoutText;
using TestSupport::LevelFolder;
using TestSupport::NodeText;

// "name=text" for each class element after the four base ones; vectors as "name=x,y,z".
std::string SavedClassElements(const CLevelNode& node)
{
    // The saved element is kept in a local because the child pointers of the loop point into it
    // and would dangle once it is destroyed.
    const TiXmlElement element = node.Save();
    std::string text;
    int index = 0;
    for (const TiXmlElement* child = element.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement(), ++index)
    {
        // The base elements are skipped by position, not by name, so a fifth base element would
        // show up at the front of every expected text.
        if (index < 4)
            continue;
        text += text.empty() ? "" : " ";
        text += child->Value();
        text += "=";
        // An "X" attribute marks a vector, and "Y" and "Z" are then read without a check. An
        // element with neither attribute nor text adds nothing after the equals sign, which is how
        // an empty path becomes "Filename=".
        if (child->Attribute("X") != nullptr)
            text += std::string(child->Attribute("X")) + "," + child->Attribute("Y") + "," + child->Attribute("Z");
        else if (child->GetText() != nullptr)
            text += child->GetText();
    }
    return text;
}

// Builds the saved text of a 3x3 identity matrix: of the indices 0 to 8, those divisible by 4 (0,
// 4 and 8) form the diagonal and get 1. Every entry starts with a space, so the result can be
// appended straight to a preceding element.
std::string MatrixText(const char* prefix)
{
    std::string text;
    for (int i = 0; i < 9; ++i)
        text += std::string(" ") + prefix + "_" + std::to_string(i) + "=" + (i % 4 == 0 ? "1.000000" : "0.000000");
    return text;
}

// Gives each test a level folder of its own. A test passes node texts to Load and then reaches the
// made nodes through At by their position in the level, which follows their order in the file.
class EnvironmentNodes : public testing::Test
{
protected:
    // The heightmap has to be on disk before the first Load, since every layout written there
    // names it.
    void SetUp() override { m_folder.WriteHeightmap("Flat.pgm", 3, 3, TestSupport::FlatSamples(3, 3, 0)); }

    void Load(const std::vector<std::string>& nodes)
    {
        m_folder.WriteLevelFile("Env.layout.xml", LayoutText(64, 64, "Flat.pgm", 10.0f, {}, nodes));
        m_folder.Load("Env");
    }
    CLevel& Level() { return *m_folder.World().GetLevel(); }
    template <typename Node>
    Node& At(std::uint32_t position)
    {
        CLevelNode* node = Level().GetNode(position);
        // The cast gives null for an absent node as well as for one of another class, so one check
        // covers both. It is an EXPECT because the fatal ASSERT macros can't be used in a function
        // that returns a value.
        EXPECT_NE(dynamic_cast<Node*>(node), nullptr) << "node " << position;
        return *static_cast<Node*>(node);
    }

    LevelFolder m_folder;
};

// These strings must stay above DEFAULT_CASES: namespace constants of one source file are
// initialised in the order of their definition, and the table concatenates them while it is being
// built.
const std::string F0 = "0.000000";
const std::string F1 = "1.000000";
const std::string V0 = "0.000000,0.000000,0.000000";

// One row of the defaults test: the numeric type written to the layout and the exact text expected
// from SavedClassElements. The name becomes part of the test's name, so it may hold only letters,
// digits and underscores.
struct DefaultCase
{
    std::string name;
    std::int32_t type;
    std::string saved;
};
// The order inside each text is part of the expectation, including red, blue, green for the light
// point. An empty text, as for the weather node, means that nothing follows the base elements.
const DefaultCase DEFAULT_CASES[] = {
    {"LightPoint", 3,
     "CAST_SHADOW=false TYPE_LIGHT=0 RED=" + F0 + " BLUE=" + F0 + " GREEN=" + F0 + " INTENSITY=" + F1 +
         " RADIUS=" + F0 + " ENABLE=false"},
    {"Particle", 5, "Filename="},
    {"Decal", 11,
     "TEXTURE_DFF= DECAL_SIZE=" + F1 + " GROUND_ONLY=false COLOR=0.500000,0.500000,0.500000 ZSIZE=" + F1},
    {"Light", 16,
     "Daytime=" + F0 + " SunIntensity=0.100000 ShadowRadius=0.001000 ShadowFalloff=" + F1 +
         " BleachOpacity=0.700000 SkyColor=" + V0 + " SunColor=" + V0 + " ShadowColor=" + V0 + " HazeColor=" + V0 +
         " LightPosition=" + V0 + " SkyMeshPath= GlowIntensity=" + F0 + " GlowFalloff=" + F0 + " GlowRadius=" + F0 +
         " GlowSpec=" + F0 + " FogSkyBlend=" + F0 + " FogHeight=" + F0 + " FogMaxOpacity=" + F0 +
         " FogFadeDistance=" + F0 + " FogMinDistance=" + F0 + " FogExtentDist=" + F0 + " FogColor=" + V0 +
         " SSAORadius=" + F0 + " SSAOIntensity=" + F0 + " SSAOScale=" + F0 + " SSAOBias=" + F0 +
         " SSAOBlurRadius=" + F0 + " SSAOBlurFalloff=" + F0 + " BloomLuminance=" + F0 + " BloomMiddleGray=" + F0 +
         " BloomWhiteCuteoff=" + F0 + " BloomRadius=" + F0 + " BloomFalloff=" + F0 + MatrixText("ColorT") +
         MatrixText("ColorTAfter")},
    // Without a Link the sizes save as 1; "VALID_ORIENTATION" is always written true.
    {"FogSphere", 19,
     "OBJECT_SIZE=" + F1 + " OBJECT_OPACITY=" + F0 + " OBJECT_COLOR=" + V0 + " OBJECT_ZOFFSET=" + F1 +
         " OBJECT_ZSPEED=" + F1 + " VALID_ORIENTATION=true"},
    {"GodRay", 20,
     "OBJECT_SIZE=" + F1 + " OBJECT_OPACITY=" + F0 + " OBJECT_COLOR=" + V0 + " OBJECT_ZOFFSET=" + F1 +
         " OBJECT_ZSPEED=" + F1 + " VALID_ORIENTATION=true"},
    {"Weather", 18, ""},
};
class EnvironmentNodeDefaults : public EnvironmentNodes, public testing::WithParamInterface<DefaultCase>
{
};
// The node carries nothing but an ID, so every class element in the saved text has to come from a
// default. The count is a fatal check because the next lines use node 0.
TEST_P(EnvironmentNodeDefaults, AnEmptyNodeSavesItsDefaultsInItsOrder)
{
    const DefaultCase& c = GetParam();
    Load({NodeText(c.type, "<ID>7</ID>")});
    ASSERT_EQ(Level().GetNodeCount(), 1u);
    EXPECT_EQ(Level().GetNode(0)->GetType(), c.type);
    EXPECT_EQ(SavedClassElements(*Level().GetNode(0)), c.saved);
}
INSTANTIATE_TEST_SUITE_P(LevelEnvironmentNodes, EnvironmentNodeDefaults, testing::ValuesIn(DEFAULT_CASES),
                         [](const auto& info) { return info.param.name; });

TEST_F(EnvironmentNodes, ReadValuesComeBackInTheSavedElements)
{
    // The light's elements are given in another order than the one expected back, which shows that
    // saving follows the class's own order and not the file's. INTENSITY is left out and comes
    // back as 1.
    Load({NodeText(3, "<TYPE_LIGHT>0</TYPE_LIGHT><RED>1</RED><BLUE>0</BLUE><GREEN>0.5</GREEN><RADIUS>4</RADIUS>"
                      "<CAST_SHADOW>true</CAST_SHADOW><ENABLE>true</ENABLE>"),
          NodeText(16, "<Daytime>6</Daytime><SkyMeshPath>3D/Levels/Skies/Dome_02.fbx</SkyMeshPath>"
                       "<GlowIntensity>2</GlowIntensity><ColorT_1>0.25</ColorT_1>"),
          NodeText(5, "<Filename>3D/FX/Torch_01.layout</Filename>")});
    const auto& light = At<CLevelNodeLightPoint>(0);
    EXPECT_EQ(SavedClassElements(light), "CAST_SHADOW=true TYPE_LIGHT=0 RED=" + F1 + " BLUE=" + F0 +
                                             " GREEN=0.500000 INTENSITY=" + F1 + " RADIUS=4.000000 ENABLE=true");
    const auto& sky = At<CLevelNodeLight>(1);
    EXPECT_FLOAT_EQ(sky.GetSky().daytime, 6.0f);
    EXPECT_FLOAT_EQ(sky.GetSky().sunIntensity, 0.1f);  // absent: the table's default
    EXPECT_EQ(sky.GetSky().skyMeshPath, "3D/Levels/Skies/Dome_02.fbx");
    EXPECT_TRUE(sky.SkyChanged());
    EXPECT_FLOAT_EQ(sky.GetGlow().intensity, 2.0f);
    // The matrix starts as the identity and a single element replaces one entry: ColorT_1 goes to
    // index 1, the second value of the first row. Transform 0 is the one read from the "ColorT"
    // elements.
    const CLevelNodeLight::ColorMatrix expected = {1, 0.25f, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(sky.GetColorTransform(0), expected);
    EXPECT_EQ(At<CLevelNodeParticle>(2).GetFileName(), "3D/FX/Torch_01.layout");
    EXPECT_EQ(At<CLevelNodeParticle>(2).GetModel(), nullptr);  // no renderer: no model
}

TEST_F(EnvironmentNodes, TheDefaultSkyIsNoChangeAndAnEmptyPathIsOne)
{
    // SkyChanged compares the path with one particular dome instead of testing for an empty path.
    // Naming Desertdome_01 therefore counts as no change, while a node without a path counts as a
    // change.
    Load({NodeText(16, "<SkyMeshPath>3D/Levels/Skies/Desertdome_01.fbx</SkyMeshPath>"), NodeText(16, "")});
    EXPECT_FALSE(At<CLevelNodeLight>(0).SkyChanged());
    EXPECT_TRUE(At<CLevelNodeLight>(1).SkyChanged());
}

TEST_F(EnvironmentNodes, AWeatherNodeDisappearsFromASavedLayout)
{
    // The weather node, type 18, stands between two others, so the test also shows that leaving it
    // out of the save keeps its neighbours and their order.
    Load({NodeText(6, "<ID>1</ID>"), NodeText(18, "<ID>2</ID>"), NodeText(19, "<ID>3</ID>")});
    ASSERT_EQ(Level().GetNodeCount(), 3u);
    TiXmlElement objects("Objects");
    Level().SaveNodes(objects);
    std::vector<std::string> types;
    for (const TiXmlElement* node = objects.FirstChildElement(); node != nullptr; node = node->NextSiblingElement())
        types.push_back(node->Attribute("Type"));
    EXPECT_EQ(types, (std::vector<std::string>{"6", "19"}));
}

TEST_F(EnvironmentNodes, FogNodesTakeTheirAbsentValuesAndLeanWithoutAValidOrientation)
{
    // Both nodes carry the same rotation of 90 degrees about z, but only the second declares it
    // valid. The first must lose it to the lean, the second must keep it.
    Load({NodeText(19, "<Orientation X=\"0\" Y=\"0\" Z=\"0.7071068\" W=\"0.7071068\"/>"),
          NodeText(20, "<OBJECT_SIZE>3</OBJECT_SIZE><OBJECT_OPACITY>0.6</OBJECT_OPACITY>"
                       "<OBJECT_COLOR X=\"0.2\" Y=\"0.3\" Z=\"0.4\"/><OBJECT_ZOFFSET>2</OBJECT_ZOFFSET>"
                       "<VALID_ORIENTATION>true</VALID_ORIENTATION>"
                       "<Orientation X=\"0\" Y=\"0\" Z=\"0.7071068\" W=\"0.7071068\"/>")});
    const auto& sphere = At<CLevelNodeFogSphere>(0);
    // An absent size is read as 0, although a node without a Link saves 1; the value read and the
    // value saved are separate things here.
    EXPECT_FLOAT_EQ(sphere.GetSize(), 0.0f);
    EXPECT_EQ(std::vector<float>(sphere.GetColor(), sphere.GetColor() + 3), (std::vector<float>{0, 0, 0}));
    // The opacity fills the first component, and the second is 0.5 whether or not an opacity was
    // given, as the god ray below shows with 0.6.
    EXPECT_EQ(std::vector<float>(sphere.GetAlpha(), sphere.GetAlpha() + 3), (std::vector<float>{0, 0.5f, 0}));
    EXPECT_EQ(std::vector<float>(sphere.GetMovement(), sphere.GetMovement() + 3), (std::vector<float>{1, 1, 0}));
    // The lean turns the z axis toward (1, 1, 4) normalised.
    Math::LocalVector3 lean{1.0f, 1.0f, 4.0f};
    // The length of (1, 1, 4) is the root of 18, about 4.243, so the direction becomes about
    // (0.236, 0.236, 0.943), a slight tilt away from the z axis.
    lean.Normalize();
    const Math::Quaternion expected = Math::Quaternion::FromDirection(lean);
    EXPECT_FLOAT_EQ(sphere.GetOrientation().x, expected.x);
    EXPECT_FLOAT_EQ(sphere.GetOrientation().y, expected.y);
    EXPECT_FLOAT_EQ(sphere.GetOrientation().w, expected.w);

    const auto& ray = At<CLevelNodeGodRay>(1);
    EXPECT_FLOAT_EQ(ray.GetSize(), 3.0f);
    EXPECT_EQ(std::vector<float>(ray.GetAlpha(), ray.GetAlpha() + 3), (std::vector<float>{0.6f, 0.5f, 0}));
    // OBJECT_ZOFFSET 2 arrives in the first component; the second belongs to OBJECT_ZSPEED, which
    // is absent and stays at 1.
    EXPECT_EQ(std::vector<float>(ray.GetMovement(), ray.GetMovement() + 3), (std::vector<float>{2, 1, 0}));
    EXPECT_FLOAT_EQ(ray.GetOrientation().z, 0.7071068f);  // kept: the orientation is valid
}

TEST_F(EnvironmentNodes, AFogNodeSavedOnceKeepsItsLean)
{
    // Without VALID_ORIENTATION the first load leans the node. The save then writes the leaned
    // rotation together with a true VALID_ORIENTATION, so the second load must take it as it is
    // and not lean it again.
    Load({NodeText(19, "<ID>5</ID>")});
    const Math::Quaternion leaned = At<CLevelNodeFogSphere>(0).GetOrientation();
    TiXmlElement objects("Objects");
    Level().SaveNodes(objects);
    TiXmlDocument document;
    TiXmlElement layout("Layout");
    TiXmlElement props("Props");
    // TinyXML's InsertEndChild stores a copy, so the tree is built from the inside out: the
    // objects must be filled before they go into "Props", and "Props" before it goes into
    // "Layout".
    props.InsertEndChild(objects);
    layout.InsertEndChild(props);
    TiXmlPrinter printer;
    layout.Accept(&printer);
    std::string text = printer.CStr();
    // The root has no attributes, so the printed text begins with exactly the eight characters of
    // "<Layout>". The ground block is inserted right behind them, because SaveNodes writes nodes
    // but no ground, and the load needs one.
    const std::size_t ground = std::string("<Layout>").size();
    text.insert(ground, "<Ground><Heightmap><PathWithName>Flat.pgm</PathWithName><MaxHeight>10</MaxHeight>"
                        "</Heightmap><Width>64</Width><Height>64</Height></Ground>");
    m_folder.WriteLevelFile("Saved.layout.xml", text);
    m_folder.Load("Saved");
    const Math::Quaternion again = At<CLevelNodeFogSphere>(0).GetOrientation();
    // The rotation has been through text, so it is compared with a tolerance instead of exactly.
    EXPECT_NEAR(again.x, leaned.x, 1e-6f);
    EXPECT_NEAR(again.y, leaned.y, 1e-6f);
    EXPECT_NEAR(again.z, leaned.z, 1e-6f);
    EXPECT_NEAR(again.w, leaned.w, 1e-6f);
}

TEST_F(EnvironmentNodes, ADecalStoresItsPathWithoutOptionsAndNamesItsFamily)
{
    Load({NodeText(11, "<TEXTURE_DFF>3D/Decals/Crack_01_DFF.tga -dxt5</TEXTURE_DFF><GROUND_ONLY>true</GROUND_ONLY>"
                       "<COLOR X=\"1\" Y=\"0.5\" Z=\"0.25\"/><ZSIZE>2</ZSIZE>"),
          NodeText(11, "<TEXTURE_DFF>a_DFF.tga</TEXTURE_DFF>")});
    const auto& decal = At<CLevelNodeDecal>(0);
    EXPECT_EQ(decal.GetDiffusePath(), "3D/Decals/Crack_01_DFF.tga");
    // The family is found by exchanging the ending: "3D/Decals/Crack_01" stays and "_DFF.tga"
    // becomes "_NMP.tga" or "_SFC.tga". The option " -dxt5" has to be cut off first, or the ending
    // would not be the last part of the path.
    EXPECT_EQ(decal.GetTexturePath(CLevelNodeDecal::TEXTURE_NORMAL), "3D/Decals/Crack_01_NMP.tga");
    EXPECT_EQ(decal.GetTexturePath(CLevelNodeDecal::TEXTURE_SPECULAR), "3D/Decals/Crack_01_SFC.tga");
    EXPECT_TRUE(decal.IsGroundOnly());
    // The file gives three colour components; the fourth is filled with 1.
    EXPECT_EQ(std::vector<float>(decal.GetModulateColor(), decal.GetModulateColor() + 4),
              (std::vector<float>{1, 0.5f, 0.25f, 1}));
    EXPECT_FLOAT_EQ(decal.GetProjectionScale(), 2.0f);
    const auto& tiny = At<CLevelNodeDecal>(1);  // nine characters: the family of "a"
    EXPECT_EQ(tiny.GetTexturePath(CLevelNodeDecal::TEXTURE_DIFFUSE), "a_DFF.tga");
}

TEST_F(EnvironmentNodes, ADiffusePathOfEightCharactersHasNoFamily)
{
    // The ending alone is eight characters long, so no stem is left to build names from. Every
    // texture kind, the diffuse one included, then gives an empty path and an empty request.
    Load({NodeText(11, "<TEXTURE_DFF>_DFF.tga</TEXTURE_DFF>")});
    for (int kind = 0; kind < CLevelNodeDecal::TEXTURE_COUNT; ++kind)
    {
        EXPECT_EQ(At<CLevelNodeDecal>(0).GetTexturePath(static_cast<CLevelNodeDecal::Texture>(kind)), "");
        EXPECT_EQ(At<CLevelNodeDecal>(0).GetRequestedSource(static_cast<CLevelNodeDecal::Texture>(kind)), "");
    }
}

// Light groups: the group node's name decides the group of every light point below it.
std::string Light(std::uint32_t id)
{
    return NodeText(3, "<ID>" + std::to_string(id) + "</ID><RADIUS>2</RADIUS>");
}
// Wraps complete node texts in a group node of type 130. The result is a node text itself, so
// groups can be nested.
std::string Group(const char* name, const std::vector<std::string>& children)
{
    std::string inner = std::string("<Name>") + name + "</Name><Children>";
    for (const std::string& child : children)
        inner += child;
    return NodeText(130, inner + "</Children>");
}

TEST_F(EnvironmentNodes, LightPointsTakeTheGroupOfTheirGroupNodeAndStartDisabledInOne)
{
    // The group nodes are not counted as level nodes: four groups and five lights give a count of
    // five, with the lights in file order. Light 3 sits in "Torches" inside the low group and
    // inherits group 1; "Other" is no light group and gives 0.
    Load({Light(1), Group("LIGHTS_LOWCONFIG", {Light(2), Group("Torches", {Light(3)})}),
          Group("LIGHTS_HIGHCONFIG", {Light(4)}), Group("Other", {Light(5)})});
    ASSERT_EQ(Level().GetNodeCount(), 5u);
    const std::int32_t groups[5] = {0, 1, 1, 2, 0};
    const bool enabled[5] = {true, false, false, false, true};
    for (std::uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(At<CLevelNodeLightPoint>(i).GetLightGroup(), groups[i]) << i;
        EXPECT_EQ(At<CLevelNodeLightPoint>(i).IsEnabled(), enabled[i]) << i;
    }
}

struct QualityCase
{
    std::string name;
    bool withLow;
    bool withHigh;
    std::uint32_t quality;
    std::vector<bool> enabled;  // ungrouped, then the low-config light (if any), then the high-config one (if any)
};
// A group is switched by the quality only when both groups exist. With just one of them its light
// is enabled at either quality, so a level with a single set of lights never goes dark.
const QualityCase QUALITY_CASES[] = {
    {"BothGroupsLowQuality", true, true, 0, {true, true, false}},
    {"BothGroupsHighQuality", true, true, 1, {true, false, true}},
    {"OnlyHighConfigLowQuality", false, true, 0, {true, true}},
    {"OnlyHighConfigHighQuality", false, true, 1, {true, true}},
    {"OnlyLowConfigHighQuality", true, false, 1, {true, true}},
};
class LightQuality : public EnvironmentNodes, public testing::WithParamInterface<QualityCase>
{
};
TEST_P(LightQuality, EnablesTheGroupsOfTheQuality)
{
    const QualityCase& c = GetParam();
    // The node of type 6 is there so that the level also holds something other than lights; the
    // loop below has to pick the light points by type.
    std::vector<std::string> nodes = {Light(1), NodeText(6, "")};
    if (c.withLow)
        nodes.push_back(Group("LIGHTS_LOWCONFIG", {Light(2)}));
    if (c.withHigh)
        nodes.push_back(Group("LIGHTS_HIGHCONFIG", {Light(3)}));
    Load(nodes);
    Level().ApplyLightQuality(c.quality);
    // A group that was not added leaves no entry, so the expected lists have three values with
    // both groups and two with one.
    std::vector<bool> enabled;
    for (std::uint32_t i = 0; i < Level().GetNodeCount(); ++i)
    {
        if (Level().GetNode(i)->GetType() == CLevelNode::TYPE_LIGHT_POINT)
            enabled.push_back(Level().GetNode(i)->IsEnabled());
    }
    EXPECT_EQ(enabled, c.enabled);
}
INSTANTIATE_TEST_SUITE_P(LevelEnvironmentNodes, LightQuality, testing::ValuesIn(QUALITY_CASES),
                         [](const auto& info) { return info.param.name; });

TEST_F(EnvironmentNodes, BadValuesAreDefaultedAndTheLevelStillLoads)
{
    // Each node has one bad value or missing file next to what is still usable. Only the bad value
    // may fall back: the infinite radius becomes 0, while RED of the same node is still read as 1.
    Load({NodeText(19, "<OBJECT_SIZE>nan</OBJECT_SIZE><OBJECT_OPACITY>0.5</OBJECT_OPACITY>"),
          NodeText(3, "<RADIUS>inf</RADIUS><RED>1</RED>"), NodeText(3, "<TYPE_LIGHT>7</TYPE_LIGHT>"),
          NodeText(11, "<TEXTURE_DFF>3D/Decals/Missing_01_DFF.tga</TEXTURE_DFF>"),
          NodeText(5, "<Filename>3D/FX/Missing.layout</Filename>"), NodeText(6, "")});
    ASSERT_EQ(Level().GetNodeCount(), 6u);
    EXPECT_FLOAT_EQ(At<CLevelNodeFogSphere>(0).GetSize(), 0.0f);
    EXPECT_FLOAT_EQ(At<CLevelNodeFogSphere>(0).GetAlpha()[0], 0.5f);
    EXPECT_FLOAT_EQ(At<CLevelNodeLightPoint>(1).GetLight().radius, 0.0f);
    EXPECT_FLOAT_EQ(At<CLevelNodeLightPoint>(1).GetLight().color[0], 1.0f);
    // An unknown light type is kept as it was read and not reset to 0.
    EXPECT_EQ(At<CLevelNodeLightPoint>(2).GetLight().lightType, 7u);
    EXPECT_EQ(At<CLevelNodeLightPoint>(2).GetLight().link, nullptr);
    for (int kind = 0; kind < CLevelNodeDecal::TEXTURE_COUNT; ++kind)
        EXPECT_EQ(At<CLevelNodeDecal>(3).GetRequestedSource(static_cast<CLevelNodeDecal::Texture>(kind)), "");
    EXPECT_EQ(At<CLevelNodeParticle>(4).GetModel(), nullptr);
}
}
