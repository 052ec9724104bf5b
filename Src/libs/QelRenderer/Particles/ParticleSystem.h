#pragma once  // Src/libs/QelRenderer/Particles/ParticleSystem.h
#include <cstdint>
#include <vector>

#include "Common/Math/LocalVector3.h"
#include "QelRenderer/Animation/Hierarchy.h"
#include "QelRenderer/Particles/ParticleArray.h"
#include "QelRenderer/Scene/PropertyModifier.h"

namespace QelRenderer
{
class CAnimManager;
struct GeneratorUpdateContext;
struct LinkTransform;
struct Node;

// The simple instanced particles: up to 1024 sprites kept directly in the Property's instance buffer, one 36-byte
// record each, moved, aged and respawned every frame while the draw item is committed, then drawn as instances.
// Every quantity is drawn from a range (centre +- spread) with the render thread's copy of the C runtime's
// generator; positions are floats, the rest half floats. Made by the object factory and read from scene-object
// files. Render thread.
class ParticleSystem : public PropertyModifier, public Anim::IGraphicScene
{
public:
    static constexpr std::uint32_t MAX_PARTICLES = 1024;
    static constexpr std::uint32_t RECORD_BYTES = 36;
    static constexpr std::uint32_t BONE_NAME_SIZE = 256;
    // Warm-up passes run 1/30 s apart on the render thread; more than an hour of them is refused when read.
    static constexpr float MAX_WARM_UP = 3600.0f;
    static constexpr float WARM_UP_STEP = 1.0f / 30.0f;

    // centre + spread * u with u uniform in [-1, 1], a fresh u per draw.
    struct Range
    {
        float centre = 0.0f;
        float spread = 0.0f;
        float Draw() const;
    };

    struct EmitterState
    {
        float rate = 1.0f;         // multiplies the time added to the accumulator
        float countdown = -1.0f;   // seconds left in the emission window
        float accumulator = 0.0f;  // time not yet turned into particles
        float warmUp = 0.0f;       // seconds of warm-up still to run
        std::uint8_t reserved = 0;
    };

    // A Link's instance handle: its id and animated instance index.
    struct InstanceHandle
    {
        std::int32_t id = -1;
        std::int32_t index = -1;
        bool operator<(const InstanceHandle& other) const
        {
            return id != other.id ? id < other.id : index < other.index;
        }
        bool operator==(const InstanceHandle& other) const { return id == other.id && index == other.index; }
    };

    // One particle as it lies in the instance buffer ("PPOS", "SIZE", "AGE", "SPEED", "TORQUE").
    struct Record
    {
        float position[4] = {};     // xyz, spin angle
        std::uint16_t size = 0;     // half
        std::uint16_t age = 0;      // half: remaining life as a fraction, 1 at birth, 0 dead
        std::uint16_t speed[4] = {};   // halves: velocity per second, lifetime
        std::uint16_t torque[4] = {};  // halves: 0, 0, base size, spin period
    };
    static_assert(sizeof(Record) == RECORD_BYTES);

    ParticleSystem() = default;
    ~ParticleSystem() override = default;

    // The name hash of "QelRenderer::ParticleSystem", cached.
    static std::uint32_t GetClassTypeId();
    std::uint32_t GetTypeId() const override { return GetClassTypeId(); }
    bool IsGeometryGenerator() const override { return true; }
    // No parameters; the streams "PPOS" (four floats), "SIZE", "AGE" (a half each), "SPEED", "TORQUE" (four
    // halves each).
    void DeclareParametersAndStreams(ParameterDeclarationList& parameters, ParameterDeclarationList& streams) override;
    // The kind asked: always per-frame.
    std::int32_t GetChangeStamp(std::int32_t kind) const override { return kind; }
    // max(1, spawn points) x trunc((rate centre + spread) x (lifetime centre + spread)), within [0, 1024] (the
    // product taken in double; not a number gives 0).
    std::int32_t GetInstanceCount() const override;
    // The generator update (record.context: a GeneratorUpdateContext): with registerFill registers the "PPOS"
    // and "PARAM" fills for the destination layout and answers false; else runs the passes (and the warm-up)
    // on the Link's state and answers true.
    bool WriteBufferParameters(ParameterWriteRecord& record, std::int32_t bufferIndex) override;
    bool Update(const GeneratorUpdateContext& context);
    // handle: an InstanceHandle. With perInstance set, gives the handle a fresh state of rate 0. True.
    bool Hook(void* handle) override;
    bool ResetInstance(const InstanceHandle& handle);
    // The fields in file order, then the after-read settings. Reading refuses (one log line) a warm-up that is
    // not finite or above an hour; a bone name without 0 is cut to 255 characters.
    bool Serialize(Serializer& handle) override;
    bool Accept(PropertyVisitor& visitor) override;

    // The fill writers: "PPOS" (bytes 0 to 15) and "PARAM" (bytes 16 to 19: size and age) of the Property's
    // instance count of particles.
    void FillPositions(std::uint8_t* destination, std::uintptr_t context, std::uint32_t userWord);
    void FillParams(std::uint8_t* destination, std::uintptr_t context, std::uint32_t userWord);

    // Sine and cosine by polynomials, accurate to about 1e-3; the angle is first brought into [-pi, pi].
    static void SinCos(float angle, float& sine, float& cosine);
    // A particle's size at left seconds of a life of L with base size base.
    float GrowShrink(float lifetime, float left, float base) const;
    // The acceleration at p.
    Math::LocalVector3 Force(const Math::LocalVector3& p) const;
    // Gives the record its spawn values (slot picks the spawn point).
    void Spawn(Record& record, std::uint32_t slot, const GeneratorUpdateContext& context);

    EmitterState& GetDefaultState() { return m_defaultState; }
    // The handle's state, or null.
    EmitterState* FindState(const InstanceHandle& handle);
    std::uint32_t GetStateCount() const { return static_cast<std::uint32_t>(m_states.size()); }
    std::uint32_t GetStateCapacity() const { return static_cast<std::uint32_t>(m_states.capacity()); }

    Range window{0.0f, 0.0f};
    Range lifetime{3.0f, 0.5f};
    Range size{0.1f, 0.1f};
    Range speed{3.0f, 0.1f};
    Range polar{0.0f, 0.4f};
    Range azimuth{0.0f, 0.4f};
    Range growIn{0.0f, 0.0f};
    Range shrinkOut{0.2f, 0.0f};
    Range spinPeriod{3.0f, 0.5f};
    Range spinStart{0.5f, 0.1f};
    Range rate{1.0f, 1.0f};
    Range jitter{0.0f, 0.0f};
    Math::LocalVector3 forcePoint;
    Math::LocalVector3 forceAxis{0.0f, 0.0f, -1.0f};
    float forceStrength = 0.0f;
    float forceFalloff = 0.0f;
    std::uint8_t forceRadial = 0;
    std::uint8_t local = 1;
    std::uint8_t perInstance = 0;
    ParticleArray<Math::LocalVector3> spawnPoints;
    CAnimManager* animManager = nullptr;
    std::int32_t boneMode = -1;  // -1: not attached to a bone
    BoneWithName bone;
    char boneName[BONE_NAME_SIZE] = {};
    float warmUp = 0.0f;

private:
    struct LinkState
    {
        InstanceHandle handle;
        EmitterState state;
    };

    // One pass over the particles of the instance buffer.
    void Pass(EmitterState& state, const GeneratorUpdateContext& context, float dt);
    bool IsEmitting(const EmitterState& state) const;
    // The spawn position and direction turned by the named bone's palette entry of the Link's animated instance.
    void FollowBone(const GeneratorUpdateContext& context, Math::LocalVector3& position,
                    Math::LocalVector3& direction);

    std::vector<LinkState> m_states;  // sorted by handle
    EmitterState m_defaultState;
    BoneTransform m_boneScratch;
};
}
