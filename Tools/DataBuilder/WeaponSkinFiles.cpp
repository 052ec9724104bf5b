/*
 * Reads the weapon and armour descriptions of the demo skins from XML, and cooks one weapon into
 * the bytes of a model. Reading checks names, boxes, trails and level rows and stops at the first
 * fault, so cooking can take a read weapon as valid. Cooking builds a box mesh and, if asked for,
 * a trail strip as draw entries of a temporary Link, which is then serialised. The bucket that
 * makes the render objects and the store that takes part in building the geometries must both last
 * until the Link is written.
 */
#include "WeaponSkinFiles.h"

#include "BuilderSupport.h"
#include "LevelFiles.h"

#include "Common/Math/BoundingVolumes.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/LinkAsset.h"
#include "QelRenderer/Threads/Bucket.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

namespace DataBuilder
{
namespace
{
constexpr std::int32_t FORMAT_FLOAT2 = 115;
// A loaded entry of this material key takes the modifiers the renderer registered under its effect's name: the
// weapon's and the trail's effects get there the declarations of the bone matrix and the trail's samples, which
// the modifiers attached on the holder's model write but do not declare.
constexpr std::int32_t EFFECT_MATERIAL = 0;

// Reads three numbers parted by white space, such as "0 1.5 -2"; commas make it fail. A missing
// attribute fails too, and anything after the third number is ignored. On false, out may be partly
// changed.
bool ReadTriple(const char* text, std::array<float, 3>& out)
{
    if (text == nullptr)
        return false;
    std::istringstream in(text);
    return static_cast<bool>(in >> out[0] >> out[1] >> out[2]);
}

// A named element's "min" and "max" corners, the low one below the high one on every axis.
bool ReadBox(const TiXmlElement& element, std::array<float, 3>& low, std::array<float, 3>& high)
{
    if (!ReadTriple(element.Attribute("min"), low) || !ReadTriple(element.Attribute("max"), high))
        return false;
    for (std::size_t i = 0; i < 3; ++i)
    {
        // Equal corners fail as well, so a box has volume. Written as a negated "less than", the
        // test also turns away a NaN.
        if (!(low[i] < high[i]))
            return false;
    }
    return true;
}

// Reads all Parts before any Level, wherever they stand in the element, because each level row is
// checked against the final number of parts. The bone names are not compared with a skeleton here.
bool ReadArmour(const std::filesystem::path& path, const TiXmlElement& element, SkinArmour& out)
{
    // Used only in the messages. The caller has already checked that the attribute is there and
    // not empty.
    const char* skin = element.Attribute("skin");
    std::set<std::string> names;
    for (const TiXmlElement* part = element.FirstChildElement("Part"); part != nullptr;
         part = part->NextSiblingElement("Part"))
    {
        ArmourPart entry;
        entry.name = part->Attribute("name") != nullptr ? part->Attribute("name") : "";
        entry.bone = part->Attribute("bone") != nullptr ? part->Attribute("bone") : "";
        if (entry.name.empty() || entry.bone.empty() || !ReadBox(*part, entry.low, entry.high))
            return Fail(path.string(), "has an armour Part without name, bone or a box of min below max in", skin);
        if (!names.insert(entry.name).second)
            return Fail(path.string(), "names an armour Part twice:", entry.name);
        out.parts.push_back(entry);
    }
    for (const TiXmlElement* level = element.FirstChildElement("Level"); level != nullptr;
         level = level->NextSiblingElement("Level"))
    {
        // A Level without a shown list gives an empty row, which the size check below refuses when
        // there are parts.
        std::istringstream in(level->Attribute("shown") != nullptr ? level->Attribute("shown") : "");
        std::vector<bool> row;
        std::string word;
        while (in >> word)
        {
            if (word != "0" && word != "1")
                return Fail(path.string(), "has a Level whose shown list is not of 0 and 1 in", skin);
            row.push_back(word == "1");
        }
        // The entries go by position: with three parts, "1 0 1" shows the first and the third. The
        // row must have exactly one entry per part.
        if (row.size() != out.parts.size())
            return Fail(path.string(), "has a Level that does not say shown or hidden of each Part in", skin);
        out.levels.push_back(std::move(row));
    }
    // This also catches an element with no Part, whose empty level rows would pass the size check.
    if (out.parts.empty() || out.levels.empty())
        return Fail(path.string(), "has an Armour without a Part or a Level:", skin);
    return true;
}

void AppendBox(const std::array<float, 3>& low, const std::array<float, 3>& high, std::vector<BoxVertex>& vertices,
               std::vector<std::uint16_t>& indices)
{
    Math::BoundingBox box;
    box.min = {low[0], low[1], low[2]};
    box.max = {high[0], high[1], high[2]};
    box.kind = Math::BoundsKind::Finite;
    BuildBoxMesh(box, vertices, indices);
}

// The radius of a sphere around the origin, not around the box's centre, that holds the whole box.
// On each axis the corner farther from 0 counts: from (-3, -1, -2) to (1, 4, 12) that is 3, 4 and
// 12, so the radius is 13. The same point given twice yields its distance from the origin.
float Farthest(const std::array<float, 3>& low, const std::array<float, 3>& high)
{
    float squared = 0.0f;
    for (std::size_t i = 0; i < 3; ++i)
    {
        const float far = std::max(std::fabs(low[i]), std::fabs(high[i]));
        squared += far * far;
    }
    return std::sqrt(squared);
}

// The members must keep the order and sizes of the declaration in MakeTrail, as the array is
// handed over as raw bytes with this stride.
struct TrailVertex
{
    float position[3];
    float uv[2];
};

// Builds the trail as a strip of TRAIL_SAMPLES columns with two vertices each, one per end of the
// blade. Null on failure. The result belongs with the bucket and the store passed in, which must
// be the ones the weapon is cooked with.
QelRenderer::DrawGeometry* MakeTrail(QelRenderer::Bucket& bucket, QelRenderer::BufferDataStore& store,
                                     const WeaponSkin& skin)
{
    using QelRenderer::InputElementDesc;
    std::vector<TrailVertex> vertices;
    std::vector<std::uint16_t> indices;
    for (std::uint32_t column = 0; column < TRAIL_SAMPLES; ++column)
    {
        // Runs from 0 at the first column to 1 at the last.
        const float along = static_cast<float>(column) / static_cast<float>(TRAIL_SAMPLES - 1);
        for (int side = 0; side < 2; ++side)
        {
            // Each column has the same two positions, so the stored strip has no area. Only the
            // texture coordinates tell the vertices apart: the first says which column, the second
            // which end of the blade.
            const std::array<float, 3>& end = side == 0 ? skin.trailFrom : skin.trailTo;
            vertices.push_back({{end[0], end[1], end[2]}, {along, static_cast<float>(side)}});
        }
        // The last column has no neighbour to join, so there is one quad fewer than columns.
        if (column + 1 < TRAIL_SAMPLES)
        {
            // The vertices of a column are at and at + 1, those of the next at + 2 and at + 3.
            // Column 3 starts at 6 and gives the triangles 6, 7, 9 and 6, 9, 8.
            const auto at = static_cast<std::uint16_t>(2 * column);
            for (std::uint16_t index : {at, static_cast<std::uint16_t>(at + 1), static_cast<std::uint16_t>(at + 3),
                                        at, static_cast<std::uint16_t>(at + 3), static_cast<std::uint16_t>(at + 2)})
                indices.push_back(index);
        }
    }
    const InputElementDesc declaration[] = {InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3),
                                            InputElementDesc::Make("TEXCOORD", FORMAT_FLOAT2)};
    const std::string what = skin.name + " trail";
    QelRenderer::Geometry* geometry = CreateIndexedGeometry(bucket, store, declaration, vertices.data(),
                                                            sizeof(TrailVertex), vertices.size(), indices,
                                                            what.c_str());
    if (geometry == nullptr)
        return nullptr;
    // The strip is placed by its samples, not by the Link: its radius is the blade's reach.
    geometry->SetRadius(std::max(Farthest(skin.trailFrom, skin.trailFrom), Farthest(skin.trailTo, skin.trailTo)));
    QelRenderer::Property property;
    property.SetMaterialKey(EFFECT_MATERIAL);
    QelRenderer::DrawGeometry* draw =
        bucket.CreateDrawGeometry(geometry, bucket.GetEffect(TRAIL_EFFECT, nullptr, false), &property);
    if (draw == nullptr)
        Fail(what, "has no draw geometry");
    return draw;
}
}

// Fills out from the manifest. On false it may hold the entries read before the fault, so the
// caller should use it only on true.
bool ReadDemoSkinSources(const std::filesystem::path& sources, DemoSkinSources& out)
{
    // Drops what an earlier read left, which would otherwise mix with the new entries and make
    // armours count as doubles.
    out = DemoSkinSources{};
    const std::filesystem::path path = sources / "3D" / "Skins.xml";
    TiXmlDocument document;
    const TiXmlElement* root = LoadManifest(path, "Skins", document);
    if (root == nullptr)
        return false;
    std::set<std::string> names;
    for (const TiXmlElement* weapon = root->FirstChildElement("Weapon"); weapon != nullptr;
         weapon = weapon->NextSiblingElement("Weapon"))
    {
        WeaponSkin skin;
        skin.name = weapon->Attribute("name") != nullptr ? weapon->Attribute("name") : "";
        if (skin.name.empty() || !ReadBox(*weapon, skin.low, skin.high))
            return Fail(path.string(), "has a Weapon without a name or a box of min below max:", skin.name);
        if (!names.insert(skin.name).second)
            return Fail(path.string(), "names a Weapon twice:", skin.name);
        // The trail is optional, and only the first Trail element of a weapon is read.
        if (const TiXmlElement* trail = weapon->FirstChildElement("Trail"))
        {
            skin.trail = true;
            if (!ReadTriple(trail->Attribute("from"), skin.trailFrom) ||
                !ReadTriple(trail->Attribute("to"), skin.trailTo) || skin.trailFrom == skin.trailTo)
                return Fail(path.string(), "has a Trail without two distinct ends in", skin.name);
        }
        out.weapons.push_back(skin);
    }
    for (const TiXmlElement* armour = root->FirstChildElement("Armour"); armour != nullptr;
         armour = armour->NextSiblingElement("Armour"))
    {
        const std::string skin = armour->Attribute("skin") != nullptr ? armour->Attribute("skin") : "";
        // The test for a second armour must come before the subscript below, which creates the
        // entry it looks up.
        if (skin.empty() || out.armours.count(skin) != 0)
            return Fail(path.string(), "has an Armour without a skin or a second one of", skin);
        if (!ReadArmour(path, *armour, out.armours[skin]))
            return false;
    }
    return true;
}

// Cooks the weapon as a draw entry "Mesh", followed by "Trail" when the skin has one. It trusts
// the box's corners to be in order, as ReadDemoSkinSources checks.
bool CookWeaponSkinBytes(const WeaponSkin& skin, std::vector<std::uint8_t>& outBytes)
{
    using QelRenderer::InputElementDesc;
    // Cleared first, so a failure before the writing leaves no bytes of an earlier model.
    outBytes.clear();
    // The cooked objects come from a bucket without render thread: nothing is posted or compiled.
    QelRenderer::Bucket bucket(nullptr, "Cook", 0);
    // Shared by the box and the trail and then passed to the writer, so both geometries must be
    // created with this one.
    QelRenderer::BufferDataStore store;
    std::vector<BoxVertex> vertices;
    std::vector<std::uint16_t> indices;
    AppendBox(skin.low, skin.high, vertices, indices);
    const InputElementDesc declaration[] = {InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3),
                                            InputElementDesc::Make("NORMAL", QelRenderer::FORMAT_FLOAT3),
                                            InputElementDesc::Make("TEXCOORD", FORMAT_FLOAT2)};
    QelRenderer::Geometry* geometry = CreateIndexedGeometry(bucket, store, declaration, vertices.data(),
                                                            sizeof(BoxVertex), vertices.size(), indices,
                                                            skin.name.c_str());
    if (geometry == nullptr)
        return false;
    // Measured from the model's origin, so a box that lies far from it gets a radius that reaches
    // its farthest corner.
    geometry->SetRadius(Farthest(skin.low, skin.high));
    QelRenderer::TextureDesc desc;
    desc.SetPath(SKIN_TEXTURE);
    desc.SetName("DIFFUSE");
    QelRenderer::TextureHolder* holder = QelRenderer::NewTextureHolder();
    if (holder == nullptr)
        return Fail(skin.name, "has no texture holder");
    holder->SetTexture(bucket.GetTexture(desc), false, 0);
    QelRenderer::Property property;
    property.SetMaterialKey(EFFECT_MATERIAL);
    // The texture holder has to be on the property before the draw geometry is created from it.
    property.AttachModifier(holder);
    QelRenderer::DrawGeometry* draw =
        bucket.CreateDrawGeometry(geometry, bucket.GetEffect(WEAPON_EFFECT, nullptr, false), &property);
    if (draw == nullptr)
        return Fail(skin.name, "has no draw geometry");

    QelRenderer::Link link;
    link.Init(nullptr);
    // Leaves the Link in category 0 with the file flag clear, whatever Init has set.
    link.ClearFlags(QelRenderer::Link::CATEGORY_MASK | QelRenderer::Link::FLAG_FILE);
    QelRenderer::Node entry;
    entry.name = bucket.CopyString("Mesh");
    entry.drawGeometry = draw;
    link.AddDrawEntry(entry);
    if (skin.trail)
    {
        QelRenderer::DrawGeometry* trail = MakeTrail(bucket, store, skin);
        if (trail == nullptr)
        {
            // The box is already an entry of the Link here, so this early exit has to empty it
            // just as the normal path does.
            link.ClearDrawEntries();
            return false;
        }
        QelRenderer::Node trailEntry;
        trailEntry.name = bucket.CopyString("Trail");
        trailEntry.drawGeometry = trail;
        link.AddDrawEntry(trailEntry);
    }
    const bool written = QelRenderer::WriteLinkAsset(link, 0, &store, outBytes);
    // Done after the writing, which needs the entries, and before the result is tested, so that
    // success and failure both leave the Link empty when it goes out of scope.
    link.ClearDrawEntries();
    if (!written)
        return Fail(skin.name, "cannot be written");
    return true;
}
}
