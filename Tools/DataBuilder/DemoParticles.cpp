/*
 * Turns the particle layouts described in Layouts.xml into binary Link assets. BuildDemoParticles
 * first collects the layouts that Fx records name and, for each of the three effects, the run of
 * per-instance streams its shader reads. Each Layout element then goes through ReadParticleLayout,
 * which fills the parameters, and CookParticleLayoutBytes, which builds a quad, texture holder and
 * draw geometry in a temporary Bucket and serialises them. The cooked bytes stay in memory until
 * every layout is cooked and every required name is present; only then are files written.
 */
#include "DemoParticles.h"

#include "BuilderSupport.h"

#include "Common/AssetPathMapper.h"
#include "Platform/D3D9/EffectParser.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Particles/ParticleSystemLayout.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/LayoutRegistry.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/LinkAsset.h"
#include "QelRenderer/Threads/Bucket.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <tinyxml.h>

namespace DataBuilder
{
namespace
{
using QelRenderer::ParticleDynamicProperty;
using QelRenderer::ParticleLayoutParameters;

// The layouts the game starts by name (the warband's level-up, the four ground markers of a unit and the ring a
// unit leaves in the water).
constexpr const char* GAME_LAYOUTS[] = {"Gameplay/Level-Up", "Gameplay/Cursor_Selected", "Gameplay/Cursor_Base",
                                        "Gameplay/Cursor_Target", "Gameplay/Cursor_EnnemySelected", "Water_Ring"};
// Joined around a layout name to form the asset path, as in "3D/FX/Water_Ring.layout".
constexpr const char* LAYOUT_FOLDER = "3D/FX/";
constexpr const char* LAYOUT_EXTENSION = ".layout";

// Reads attributes into typed values and reports faults under the layout's name. It keeps only a
// reference to that name, so the string must outlive the Reader.
struct Reader
{
    const std::string& name;

    // The numbers of an attribute; false (one message) unless there are between least and most of them.
    bool Numbers(const TiXmlElement& element, const char* attribute, std::size_t least, std::size_t most,
                 std::vector<float>& out) const
    {
        // Cleared first, so that an absent optional attribute leaves an empty list, which the
        // callers below take as "keep the default".
        out.clear();
        const char* text = element.Attribute(attribute);
        if (text == nullptr)
            return least == 0 || Fail(name, "lacks", std::string(element.Value()) + " " + attribute);
        std::istringstream in(text);
        float value = 0.0f;
        while (in >> value)
            out.push_back(value);
        // The loop stops at the end of the text or at the first token that is no number, and only
        // the former sets eof. So "1 2" gives two numbers, while "1 x" is refused instead of being
        // cut down to one.
        if (!in.eof() || out.size() < least || out.size() > most || !std::all_of(out.begin(), out.end(), [](float v) {
                return std::isfinite(v);
            }))
            return Fail(name, "has a bad number list in", std::string(element.Value()) + " " + attribute);
        return true;
    }

    // "a" gives a constant, "a b" a random range from a to b; an absent attribute keeps the default.
    bool Range(const TiXmlElement& element, const char* attribute, ParticleDynamicProperty& out) const
    {
        std::vector<float> values;
        if (!Numbers(element, attribute, 0, 2, values))
            return false;
        // A constant stores its value in both a and b, so code that takes the larger of the two,
        // such as Reach, need not look at the kind.
        if (values.size() == 1)
            out = ParticleDynamicProperty(ParticleDynamicProperty::CONSTANT, values[0], values[0]);
        else if (values.size() == 2)
            out = ParticleDynamicProperty(ParticleDynamicProperty::RANDOM_RANGE, values[0], values[1]);
        return true;
    }

    // Takes three numbers or none; with none, out keeps the value the caller put there.
    bool Vector(const TiXmlElement& element, const char* attribute, Math::LocalVector3& out) const
    {
        std::vector<float> values;
        if (!Numbers(element, attribute, 0, 3, values))
            return false;
        if (values.empty())
            return true;
        if (values.size() != 3)
            return Fail(name, "needs three numbers in", std::string(element.Value()) + " " + attribute);
        out = {values[0], values[1], values[2]};
        return true;
    }

    // Takes one number at most, and leaves out as it was when there is none.
    bool Scalar(const TiXmlElement& element, const char* attribute, float& out) const
    {
        std::vector<float> values;
        if (!Numbers(element, attribute, 0, 1, values))
            return false;
        if (!values.empty())
            out = values[0];
        return true;
    }
};

// A linear curve over life from one value to another.
ParticleDynamicProperty OverLife(float from, float to)
{
    // The keys are a flat list of time and value pairs. OverLife(1, 0) gives 0, 1, 1, 0: the value
    // 1 at time 0 and the value 0 at time 1.
    ParticleDynamicProperty curve(ParticleDynamicProperty::LINEAR, 0.0f, 0.0f);
    for (const float key : {0.0f, from, 1.0f, to})
        curve.keys.Append(key);
    return curve;
}

// Fills the emitter part of p. Apart from Shape, which falls back to Point, and Cycles, an absent
// attribute leaves p's default in place. On false, p may be partly filled.
bool ReadEmitter(const Reader& reader, const TiXmlElement& emitter, ParticleLayoutParameters& p)
{
    static const std::map<std::string, std::int32_t> SHAPES = {
        {"Box", ParticleLayoutParameters::SHAPE_BOX},       {"Ring", ParticleLayoutParameters::SHAPE_RING},
        {"Line", ParticleLayoutParameters::SHAPE_LINE},     {"Point", ParticleLayoutParameters::SHAPE_POINT},
        {"Sphere", ParticleLayoutParameters::SHAPE_SPHERE}};
    const char* shape = emitter.Attribute("Shape");
    const auto found = SHAPES.find(shape != nullptr ? shape : "Point");
    // Only a Shape that was given can be missing from the map, as "Point" is in it, so shape is
    // not null in the message.
    if (found == SHAPES.end())
        return Fail(reader.name, "has an unknown emitter shape", shape);
    p.emitterShape = found->second;
    float cycles = 0.0f;
    // Radius fills both the sphere's and the ring's radius. As Scalar reads it too, it must be a
    // single number, not a range.
    if (!reader.Vector(emitter, "Offset", p.emitterOffset) || !reader.Vector(emitter, "Size", p.emitterSize) ||
        !reader.Scalar(emitter, "Radius", p.sphereRadius) || !reader.Range(emitter, "Radius", p.ringRadius) ||
        !reader.Range(emitter, "Inner", p.ringInnerRadius) || !reader.Vector(emitter, "Vector", p.lineVector) ||
        !reader.Range(emitter, "Rate", p.emissionRate) || !reader.Range(emitter, "Duration", p.emissionDuration) ||
        !reader.Range(emitter, "Pause", p.pauseDuration) || !reader.Scalar(emitter, "Cycles", cycles) ||
        !reader.Scalar(emitter, "MaxDuration", p.maxDuration))
        return false;
    // The mere presence of Inner decides this, not its value: a ring without it emits from its
    // edge only.
    p.ringEdgeOnly = emitter.Attribute("Inner") != nullptr ? 0 : 1;
    // An absent Cycles stays 0 and passes. The floor test makes the cast below exact: 3 is kept,
    // 2.5 is refused rather than cut to 2.
    if (cycles < 0.0f || cycles != std::floor(cycles) || cycles > 1000.0f)
        return Fail(reader.name, "needs a whole number of emitter cycles");
    p.cycleCount = static_cast<std::int32_t>(cycles);
    return true;
}

// Appends the Colour children to two parallel lists, one time and four components per key. No keys
// at all is valid and leaves both lists empty.
bool ReadColours(const Reader& reader, const TiXmlElement& element, ParticleLayoutParameters& p)
{
    for (const TiXmlElement* key = element.FirstChildElement("Colour"); key != nullptr;
         key = key->NextSiblingElement("Colour"))
    {
        std::vector<float> time;
        std::vector<float> rgba;
        if (!reader.Numbers(*key, "Time", 1, 1, time) || !reader.Numbers(*key, "Rgba", 4, 4, rgba))
            return false;
        // Components must be whole numbers, as they are stored as integers below and a fraction
        // would be lost.
        const bool inRange = std::all_of(rgba.begin(), rgba.end(), [](float c) {
            return c >= 0.0f && c <= 255.0f && c == std::floor(c);
        });
        if (!inRange)
            return Fail(reader.name, "has a colour component outside 0 .. 255");
        // Equal times are refused as well, so neighbouring keys always span a time above 0.
        if (!p.colourKeyTimes.IsEmpty() && time[0] <= p.colourKeyTimes[p.colourKeyTimes.Count() - 1])
            return Fail(reader.name, "has colour keys whose times do not rise");
        p.colourKeyTimes.Append(time[0]);
        // The colour pass reads alpha, then the components from the lowest byte of the packed colour up.
        for (const std::size_t c : {3, 2, 1, 0})
            p.colourKeys.Append(static_cast<std::int32_t>(rgba[c]));
    }
    // One key cannot span the life, so there are none or at least two. As the times rise strictly,
    // fixing the first at 0 and the last at 1 also keeps those between inside that range.
    const std::uint32_t keys = p.colourKeyTimes.Count();
    if (keys == 1 || (keys > 1 && (p.colourKeyTimes[0] != 0.0f || p.colourKeyTimes[keys - 1] != 1.0f)))
        return Fail(reader.name, "needs colour keys from time 0 to time 1");
    return true;
}

// The effect's instance-data parameters from "PPOS" on, up to the first that no particle stream fills, as the
// names of a fill run.
bool InstanceRun(const std::filesystem::path& sourceFolder, const char* effectName, std::string& outRun)
{
    const std::filesystem::path source = sourceFolder / "3D" / "Shaders" / (std::string(effectName) + ".fx");
    std::ifstream in(source, std::ios::binary);
    if (!in)
        return Fail(source.string(), "cannot be read");
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    D3D9::EffectDescription effect;
    std::string error;
    if (!D3D9::ParseEffect(text, source.filename().string(), effect, error))
        return Fail(source.string(), "does not parse:", error);
    outRun.clear();
    bool started = false;
    for (const D3D9::EffectParameter& parameter : effect.parameters)
    {
        const bool instanceData = std::any_of(parameter.annotations.begin(), parameter.annotations.end(),
                                              [](const D3D9::EffectAnnotation& a) { return a.name == "InstanceData"; });
        if (!instanceData)
            continue;
        // Once "PPOS" has been met this stays true. Instance data declared before it is skipped,
        // and parameters without the InstanceData annotation neither start nor end the run.
        started = started || parameter.semantic == "PPOS";
        if (!started)
            continue;
        static const std::set<std::string> FILLED = {"PPOS",  "PSIZE", "PSPEED",        "PCOLOR",        "PUV",
                                                     "PPOS2", "PVEC2", "ORIENTATION_X", "ORIENTATION_Y", "ORIENTATION_Z"};
        // The run ends here, even if a later parameter has a semantic from the list, because the
        // names must describe one unbroken stretch.
        if (FILLED.count(parameter.semantic) == 0)
            break;
        // Declaration order is kept: PPOS, PSIZE and PCOLOR give "PPOS|PSIZE|PCOLOR".
        // CookParticleLayoutBytes compares this text with the layout's own stream names.
        outRun += (outRun.empty() ? "" : "|") + parameter.semantic;
    }
    if (outRun.empty())
        return Fail(source.string(), "has no instance data from \"PPOS\" on");
    return true;
}

// How far from the Link's origin a particle can get: the emitter's extent, the flight at the highest speed with
// gravity over the longest life, and the largest sprite.
float Reach(const ParticleLayoutParameters& p)
{
    // Takes the largest extent whatever the emitter's shape is. A box counts with half its
    // diagonal, a line with its full length, and the offset is added on top.
    const float extent = std::max({p.sphereRadius, std::max(p.ringRadius.a, p.ringRadius.b),
                                   std::sqrt(Math::Dot(p.emitterSize, p.emitterSize)) * 0.5f,
                                   std::sqrt(Math::Dot(p.lineVector, p.lineVector))}) +
                         std::sqrt(Math::Dot(p.emitterOffset, p.emitterOffset));
    // Both ends of a range are compared, as nothing requires a to be the smaller. Speeds go by
    // magnitude, since a negative one flies just as far.
    const float life = std::max(p.lifetime.a, p.lifetime.b);
    const float speed = std::max(std::fabs(p.speed.a), std::fabs(p.speed.b));
    const float gravity = std::sqrt(Math::Dot(p.gravity, p.gravity));
    const float size = p.ribbon != 0 ? p.ribbonMaxLength + p.ribbonWidth
                                     : std::max(std::fabs(p.sizeX.a), std::fabs(p.sizeX.b));
    // With an extent of 1, speed 3, life 2, gravity 10 and size 0.5 this is 1 + 6 + 20 + 0.5 =
    // 27.5.
    return extent + speed * life + 0.5f * gravity * life * life + size;
}

// The bytes of one vertex as they go into the vertex buffer. Order and size must match the
// declaration in MakeQuad, which compares the size with that of the layout it gets.
struct QuadVertex
{
    float position[3];
    float uv[2];
};

// The quad's texture coordinates span one atlas cell, so that the cell offset the particles write ("PUV") picks
// one cell of the texture; a ribbon's quad spans the cell's middle row only, as the strip runs on from segment
// to segment.
QelRenderer::Geometry* MakeQuad(QelRenderer::Bucket& bucket, QelRenderer::BufferDataStore& store, float radius,
                                const ParticleLayoutParameters& p)
{
    using QelRenderer::InputElementDesc;
    // The lower bound of 1 avoids a division by zero for a layout without an atlas. A grid of 4
    // columns and 2 rows gives u = 0.25 and v = 0.5; for a ribbon, top and bottom are then both
    // 0.25.
    const float u = 1.0f / static_cast<float>(std::max(p.atlasColumns, 1));
    const float v = 1.0f / static_cast<float>(std::max(p.atlasRows, 1));
    const float bottom = p.ribbon != 0 ? v * 0.5f : v;
    const float top = p.ribbon != 0 ? v * 0.5f : 0.0f;
    // A unit quad centred on the origin. Its lower edge takes the larger v, as texture rows run
    // downwards.
    const QuadVertex VERTICES[4] = {{{-0.5f, -0.5f, 0.0f}, {0.0f, bottom}},
                                    {{0.5f, -0.5f, 0.0f}, {u, bottom}},
                                    {{0.5f, 0.5f, 0.0f}, {u, top}},
                                    {{-0.5f, 0.5f, 0.0f}, {0.0f, top}}};
    // Two triangles that share the diagonal from corner 0 to corner 2.
    static const std::uint16_t INDICES[6] = {0, 1, 2, 0, 2, 3};
    const InputElementDesc declaration[] = {InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3),
                                            InputElementDesc::Make("TEXCOORD", 115)};
    const InputElementDesc index = InputElementDesc::Make("INDICE", QelRenderer::FORMAT_LUMINANCE16, 1);
    QelRenderer::InputLayout* vertexLayout =
        QelRenderer::FindOrCreateLayout(declaration, 2, QelRenderer::InputLayout::UNKNOWN_SIZE);
    QelRenderer::InputLayout* indexLayout =
        QelRenderer::FindOrCreateLayout(&index, 1, QelRenderer::InputLayout::UNKNOWN_SIZE);
    if (vertexLayout == nullptr || indexLayout == nullptr || vertexLayout->GetSize() != sizeof(QuadVertex))
        return nullptr;
    QelRenderer::BufferReference* buffers[2] = {
        QelRenderer::AllocBufferReference(QelRenderer::BufferReference::USAGE_VERTEX, vertexLayout,
                                          sizeof(VERTICES)),
        QelRenderer::AllocBufferReference(QelRenderer::BufferReference::USAGE_INDEX, indexLayout, sizeof(INDICES))};
    if (buffers[0] == nullptr || buffers[1] == nullptr)
        return nullptr;
    // The bytes go into the store under their buffer references; the caller passes the same store
    // to WriteLinkAsset, so it has to live until then.
    store.SetData(buffers[0], VERTICES, sizeof(VERTICES));
    store.SetData(buffers[1], INDICES, sizeof(INDICES));
    QelRenderer::Geometry* geometry =
        bucket.CreateGeometryFromBuffers(QelRenderer::GeometryDesc::IndexedTriangles(buffers));
    // The radius covers the flight of the particles, not just this quad, whose corners lie within
    // 1 of the origin.
    if (geometry != nullptr)
        geometry->SetRadius(radius);
    return geometry;
}

// The Layout names of the Fx records, each with the record that names it first.
bool FxRecordLayouts(const std::filesystem::path& sourceFolder, std::map<std::string, std::string>& outNames)
{
    // Walks Database, Record and Field and looks for a Layout child in each Field, so a record may
    // name several layouts. Fields without one, or with an empty one, are passed over.
    const std::filesystem::path source = sourceFolder / "DataSheet" / "DataSheet_Fx.xml";
    TiXmlDocument document;
    const TiXmlElement* root = LoadManifest(source, "DataSheets", document);
    if (root == nullptr)
        return false;
    for (const TiXmlElement* database = root->FirstChildElement("Database"); database != nullptr;
         database = database->NextSiblingElement("Database"))
        for (const TiXmlElement* record = database->FirstChildElement("Record"); record != nullptr;
             record = record->NextSiblingElement("Record"))
            for (const TiXmlElement* field = record->FirstChildElement("Field"); field != nullptr;
                 field = field->NextSiblingElement("Field"))
            {
                const TiXmlElement* layout = field->FirstChildElement("Layout");
                // emplace leaves an existing entry alone, which is what keeps the first record for
                // a name used by several.
                if (layout != nullptr && layout->GetText() != nullptr)
                    outNames.emplace(layout->GetText(), record->Attribute("name") != nullptr ? record->Attribute("name") : "");
            }
    return true;
}
}

// The one place that picks the effect. BuildDemoParticles uses it to find the instance run and
// CookParticleLayoutBytes to bind the effect, so the run that is checked belongs to the effect
// that is drawn.
const char* ParticleEffectOf(const ParticleLayoutParameters& p)
{
    return p.ribbon != 0 ? PARTICLE_RIBBON_EFFECT : p.orientation != 0 ? PARTICLE_ORIENTED_EFFECT : PARTICLE_EFFECT;
}

// Resets p to its defaults, then lays each section that is present over them; each section may be
// absent. Checks that involve several sections come after those are read. On false, p may be
// partly filled and must not be used. outTexture may be null when the caller does not need the
// texture.
bool ReadParticleLayout(const TiXmlElement& element, ParticleLayoutParameters& p, std::string* outTexture)
{
    // A local copy, because the Reader refers to it for the whole call.
    const std::string name = element.Attribute("Name") != nullptr ? element.Attribute("Name") : "";
    const Reader reader{name};
    p = ParticleLayoutParameters();
    if (const TiXmlElement* emitter = element.FirstChildElement("Emitter"); emitter != nullptr &&
                                                                            !ReadEmitter(reader, *emitter, p))
        return false;
    if (const TiXmlElement* particles = element.FirstChildElement("Particles"))
    {
        ParticleDynamicProperty spin;
        if (!reader.Range(*particles, "Lifetime", p.lifetime) || !reader.Range(*particles, "Speed", p.speed) ||
            !reader.Vector(*particles, "Direction", p.direction) ||
            !reader.Range(*particles, "Spread", p.spreadAngle) || !reader.Range(*particles, "Size", p.sizeX) ||
            !reader.Range(*particles, "Spin", spin))
            return false;
        // The presence of the attribute switches rotation on, so Spin is read into a local first
        // and copied only here.
        if (particles->Attribute("Spin") != nullptr)
        {
            p.rotation = 1;
            p.rotationSpeed = spin;
        }
    }
    if (const TiXmlElement* forces = element.FirstChildElement("Forces"))
    {
        ParticleDynamicProperty drag;
        if (!reader.Vector(*forces, "Gravity", p.gravity) || !reader.Range(*forces, "Drag", drag))
            return false;
        // Appended only if given, as an entry in the list would otherwise stand for a drag nobody
        // asked for.
        if (forces->Attribute("Drag") != nullptr)
            p.dragProperties.Append(drag);
    }
    if (const TiXmlElement* sizes = element.FirstChildElement("SizeOverLife"))
    {
        std::vector<float> values;
        if (!reader.Numbers(*sizes, "FromTo", 2, 2, values))
            return false;
        p.sizeOverLife = 1;
        // FromTo "1 0" makes a curve that falls from 1 at birth to 0 at the end of life.
        p.sizeOverLifeX = OverLife(values[0], values[1]);
    }
    if (!ReadColours(reader, element, p))
        return false;
    if (const TiXmlElement* ribbon = element.FirstChildElement("Ribbon"))
    {
        // Starts at 0 so that a Ribbon without Points fails the lower bound below.
        float points = 0.0f;
        if (!reader.Scalar(*ribbon, "Points", points) || !reader.Scalar(*ribbon, "Width", p.ribbonWidth) ||
            !reader.Scalar(*ribbon, "MaxLength", p.ribbonMaxLength))
            return false;
        if (points < 2.0f || points > 64.0f || points != std::floor(points))
            return Fail(name, "needs 2 to 64 ribbon points");
        p.ribbon = 1;
        p.ribbonPoints = static_cast<std::int32_t>(points);
    }
    if (const TiXmlElement* orientation = element.FirstChildElement("Orientation"))
    {
        // At rest a particle lies in the Link's xy plane; a Spin turns it about the Axis.
        p.orientation = 1;
        if (orientation->Attribute("Spin") != nullptr)
        {
            QelRenderer::stGeometryRotator rotator;
            // The default when Axis is absent: a turn about z keeps the particle in the xy plane
            // it rests in.
            rotator.axis = {0.0f, 0.0f, 1.0f};
            if (!reader.Range(*orientation, "Spin", rotator.speed) || !reader.Vector(*orientation, "Axis", rotator.axis))
                return false;
            // An axis of length 0 has no direction to turn about.
            if (!(Math::Dot(rotator.axis, rotator.axis) > 0.0f))
                return Fail(name, "needs an orientation axis that is not 0");
            p.orientationRotators.Append(rotator);
        }
    }
    // Each of the two needs its own effect, and ParticleEffectOf can return only one.
    if (p.ribbon != 0 && p.orientation != 0)
        return Fail(name, "is both a ribbon and oriented");
    // Set before the Atlas is read, so that an Atlas without Texture, or no Atlas at all, still
    // leaves a usable name.
    if (outTexture != nullptr)
        *outTexture = PARTICLE_TEXTURE;
    if (const TiXmlElement* atlas = element.FirstChildElement("Atlas"))
    {
        if (const char* texture = atlas->Attribute("Texture"); texture != nullptr && outTexture != nullptr)
            *outTexture = texture;
        std::vector<float> grid;
        // Cells is mandatory once there is an Atlas: "4 2" means 4 columns and 2 rows. FrameRate
        // may be left out.
        if (!reader.Numbers(*atlas, "Cells", 2, 2, grid) || !reader.Range(*atlas, "FrameRate", p.atlasFrameRate))
            return false;
        if (grid[0] < 1.0f || grid[1] < 1.0f || grid[0] > 64.0f || grid[1] > 64.0f)
            return Fail(name, "needs 1 to 64 atlas columns and rows");
        p.atlasAnimated = 1;
        p.atlasColumns = static_cast<std::int32_t>(grid[0]);
        p.atlasRows = static_cast<std::int32_t>(grid[1]);
    }
    // Tested outside the Particles section, so it also covers a layout that never sets Lifetime.
    // Both ends must be above 0: "0 2" is refused.
    if (!(p.lifetime.a > 0.0f && p.lifetime.b > 0.0f))
        return Fail(name, "needs a lifetime above 0");
    return true;
}

// Builds the whole object graph of one effect in memory and serialises it to outBytes. instanceRun
// must come from the effect that ParticleEffectOf picks for these parameters. On false, one
// message has been given and the bytes are not to be used.
bool CookParticleLayoutBytes(const std::string& name, const ParticleLayoutParameters& parameters,
                             const std::string& instanceRun, std::vector<std::uint8_t>& outBytes,
                             const std::string& texture)
{
    outBytes.clear();
    auto* layout = new QelRenderer::ParticleSystemLayout();
    layout->AddRef();  // this function's, until the Property holds it
    layout->Parameters() = parameters;
    QelRenderer::ParameterDeclarationList streams;
    // The streams are declared before their names and the particle room are asked for. Both
    // results are kept as values, so nothing below needs the layout pointer after its Release.
    layout->DeclareStreams(streams);
    const std::string names = layout->GetStreamNames();
    const bool room = layout->GetMaxParticles() != 0;
    QelRenderer::Property property;
    property.SetShared(true);  // every Link gets its own Property and particle buffer; the layout stays one
    property.AttachModifier(layout);
    layout->Release();
    QelRenderer::Bucket bucket(nullptr, "Cook", 0);
    // Every refusal up to the draw geometry goes through here, so that the Property's buffers are
    // given back to the bucket before the message.
    const auto refuse = [&](const char* what, const std::string& value = {}) {
        property.ReleaseBuffers(bucket);
        return Fail(name, what, value);
    };
    // The comparison is exact, order included: "PPOS|PSIZE" does not match "PSIZE|PPOS". Both
    // sides must agree, as the streams feed the effect's instance data.
    if (names != instanceRun)
        return refuse("writes the particle streams", names + ", not the effect's " + instanceRun);
    if (!room)
        return refuse("has room for no particle");

    // Holds the quad's vertices and indices from MakeQuad until WriteLinkAsset reads them.
    QelRenderer::BufferDataStore store;
    QelRenderer::Geometry* geometry = MakeQuad(bucket, store, Reach(parameters), parameters);
    QelRenderer::TextureHolder* holder = QelRenderer::NewTextureHolder();
    // Attached before the draw geometry is made from the Property. A missing holder is skipped
    // here and refused together with a missing quad below.
    if (holder != nullptr)
        property.AttachModifier(holder);
    if (geometry == nullptr || holder == nullptr)
        return refuse("has no quad or texture holder");
    QelRenderer::TextureDesc desc;
    desc.SetPath(texture.c_str());
    desc.SetName("DIFFUSE");
    holder->SetTexture(bucket.GetTexture(desc), false, 0);
    QelRenderer::DrawGeometry* draw =
        bucket.CreateDrawGeometry(geometry, bucket.GetEffect(ParticleEffectOf(parameters), nullptr, false), &property);
    if (draw == nullptr)
        return refuse("has no draw geometry");
    QelRenderer::Link link;
    link.Init(nullptr);
    link.ClearFlags(QelRenderer::Link::CATEGORY_MASK | QelRenderer::Link::FLAG_FILE);
    QelRenderer::Node entry;
    entry.name = bucket.CopyString("Fx");
    entry.drawGeometry = draw;
    link.AddDrawEntry(entry);
    const bool written = QelRenderer::WriteLinkAsset(link, 0, &store, outBytes);
    // Done before the result is looked at, so the Link on the stack lets go of its entry whether
    // or not writing worked.
    link.ClearDrawEntries();
    if (!written)
        return Fail(name, "cannot be written");
    return true;
}

// Returns false after the first fault. All reading, cooking and checking of names happens before
// the first write, so a faulty layout leaves the output untouched; a failed write can still leave
// earlier files behind.
bool BuildDemoParticles(const std::filesystem::path& sourceFolder, const std::filesystem::path& dataFolder)
{
    const std::filesystem::path source = sourceFolder / "3D" / "FX" / "Layouts.xml";
    TiXmlDocument document;
    const TiXmlElement* root = LoadManifest(source, "Layouts", document);
    std::map<std::string, std::string> instanceRuns;  // by effect
    std::map<std::string, std::string> recordLayouts;
    if (root == nullptr || !FxRecordLayouts(sourceFolder, recordLayouts))
        return false;
    // All three effects must parse and yield a run, even if no layout uses one of them.
    for (const char* effect : {PARTICLE_EFFECT, PARTICLE_RIBBON_EFFECT, PARTICLE_ORIENTED_EFFECT})
        if (!InstanceRun(sourceFolder, effect, instanceRuns[effect]))
            return false;
    // One finished layout waiting to be written: its target file and its contents.
    struct Cooked
    {
        std::filesystem::path file;
        std::vector<std::uint8_t> bytes;
    };
    std::map<std::string, Cooked> cooked;
    for (const TiXmlElement* element = root->FirstChildElement("Layout"); element != nullptr;
         element = element->NextSiblingElement("Layout"))
    {
        const char* name = element->Attribute("Name");
        if (name == nullptr || name[0] == '\0')
            return Fail(source.string(), "has a Layout without Name");
        if (cooked.count(name) != 0)
            return Fail(source.string(), "names a layout twice:", name);
        AssetRequest request;
        std::snprintf(request.m_path, sizeof(request.m_path), "%s%s%s", LAYOUT_FOLDER, name, LAYOUT_EXTENSION);
        // Copied before mapping, as MapAssetPath rewrites the request's path in place and the test
        // for ".." below is made on the path as asked for.
        const std::string path = request.m_path;
        // The mapped path must start with "Data/", because that prefix is cut off below. Together
        // with the ban on "..", this keeps a name from leading out of the data folder.
        if (!AssetPathMapper::GetInstance().MapAssetPath(request) ||
            std::string(request.m_path).rfind("Data/", 0) != 0 || path.find("..") != std::string::npos)
            return Fail(source.string(), "has a layout name that maps outside Data/:", name);
        ParticleLayoutParameters parameters;
        std::string texture;
        // The entry exists from here on, which is what makes a second Layout of the same name fail
        // the test above. The reference stays good while the map grows.
        Cooked& entry = cooked[name];
        // Skips the prefix just checked, so "Data/x" becomes x under dataFolder.
        entry.file = dataFolder / (request.m_path + std::strlen("Data/"));
        if (!ReadParticleLayout(*element, parameters, &texture) ||
            !CookParticleLayoutBytes(name, parameters, instanceRuns[ParticleEffectOf(parameters)], entry.bytes,
                                     texture))
            return false;
    }
    // The game asks for these by name, so leaving one out of Layouts.xml is caught here and not at
    // run time.
    for (const char* name : GAME_LAYOUTS)
        if (cooked.count(name) == 0)
            return Fail(source.string(), "lacks the layout the game starts:", name);
    // The record is named in the message to show which Fx entry has to be changed or given a
    // layout.
    for (const auto& [name, record] : recordLayouts)
        if (cooked.count(name) == 0)
            return Fail(source.string(), "lacks a layout an Fx record names:", name + " (" + record + ")");
    for (const auto& [name, entry] : cooked)
        if (!WriteBinaryFile(entry.file, entry.bytes))
            return false;
    return true;
}
}
