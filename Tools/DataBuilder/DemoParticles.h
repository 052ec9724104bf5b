#pragma once  // Tools/DataBuilder/DemoParticles.h
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class TiXmlElement;
namespace QelRenderer
{
struct ParticleLayoutParameters;
}

namespace DataBuilder
{
// The effects the demo's particle layouts are drawn with (sprites facing the camera, ribbons, particles turned
// in 3D), and the texture of a layout that names none.
constexpr const char* PARTICLE_EFFECT = "Particle";
constexpr const char* PARTICLE_RIBBON_EFFECT = "ParticleRibbon";
constexpr const char* PARTICLE_ORIENTED_EFFECT = "ParticleOriented";
constexpr const char* PARTICLE_TEXTURE = "3D/Textures/Blob.tga";

// The one of the three effects that reads what the layout's particles write.
const char* ParticleEffectOf(const QelRenderer::ParticleLayoutParameters& parameters);

// The parameters of one <Layout> of Layouts.xml (see DemoData/README), and the texture its Atlas names (else
// PARTICLE_TEXTURE). False with one message naming the layout for an unknown emitter shape, a number list of
// the wrong length, a layout both ribbon and oriented or a value the simulation cannot run.
bool ReadParticleLayout(const TiXmlElement& element, QelRenderer::ParticleLayoutParameters& outParameters,
                        std::string* outTexture = nullptr);

// The bytes of a cooked effect layout: a Link with one draw entry "Fx", a unit quad (POSITION and TEXCOORD, 4
// vertices and 6 indices, its radius the farthest a particle can get, its texture coordinates one atlas cell),
// whose shared Property holds a ParticleSystemLayout of the parameters and a "DIFFUSE" holder of the texture,
// drawn by ParticleEffectOf the parameters. False with one message when the layout's particle streams are not
// instanceRun (that effect's instance records from "PPOS" on, names joined by '|') or the writer fails.
bool CookParticleLayoutBytes(const std::string& name, const QelRenderer::ParticleLayoutParameters& parameters,
                             const std::string& instanceRun, std::vector<std::uint8_t>& outBytes,
                             const std::string& texture = PARTICLE_TEXTURE);

// Cooks every layout of "<source>/3D/FX/Layouts.xml" into the file the game maps "3D/FX/<name>.layout" to
// ("<data>/3D/FX/<name>.qef"). Refuses, before writing any, a layout named twice, a layout the game or an Fx
// record of "<source>/DataSheet/DataSheet_Fx.xml" names that the file lacks, and a layout whose particle streams
// are not the run its effect's instance records hold. False with one message.
bool BuildDemoParticles(const std::filesystem::path& sourceFolder, const std::filesystem::path& dataFolder);
}
