#pragma once  // Src/libs/QelRenderer/Particles/ParticleSystemLayout.h
#include <cstdint>
#include <vector>

#include "Common/Math/FixedVector3.h"
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"
#include "QelRenderer/Particles/ParticleDynamicProperty.h"
#include "QelRenderer/Particles/ParticleRecords.h"
#include "QelRenderer/Particles/ParticleStreams.h"
#include "QelRenderer/Scene/ParameterWriteContext.h"
#include "QelRenderer/Scene/PropertyModifier.h"

namespace QelRenderer
{
class BufferReference;
class Camera;
class Property;
struct LinkTransform;

// Everything an effect file sets of a particle layout, with its defaults. Vectors are in Link space; curves over
// "the system's age" take its age in seconds (clamped to [0, 1] by the key search), those "over life" a particle's
// age divided by its lifetime.
struct ParticleLayoutParameters
{
    static constexpr std::uint32_t MAX_ROTATORS = 8;
    static constexpr std::uint32_t MAX_WOBBLES = 8;

    enum EmitterShape : std::int32_t
    {
        SHAPE_BOX = 0,
        SHAPE_RING = 1,
        SHAPE_LINE = 2,
        SHAPE_POINT = 3,
        SHAPE_SPHERE = 4,
    };

    float speedScale = 1.0f;  // multiplies the step of motion, drag and collision prediction
    float timeScale = 1.0f;   // multiplies the update's time step
    float maxDuration = 0.0f;  // seconds until the system ends; 0 never
    std::int32_t cycleCount = 0;  // emission/pause cycles before stopping; 0 endless
    std::uint8_t depthSort = 0;
    std::uint8_t moveWithLink = 0;  // 0: particles are corrected for the Link's movement
    std::uint8_t has3DSize = 0;
    std::uint8_t atlasAnimated = 0;
    std::uint8_t atlasRandomStart = 0;
    ParticleDynamicProperty atlasFrameRate{0, 30.0f, 30.0f};  // frames per second over life
    std::int32_t atlasColumns = 1;
    std::int32_t atlasRows = 1;
    float uScrollSpeed = 0.0f;
    float vScrollSpeed = 0.0f;
    Math::LocalVector3 emitterOffset;
    std::int32_t emitterShape = SHAPE_POINT;
    Math::LocalVector3 emitterSize{1.0f, 1.0f, 1.0f};  // box extents
    std::uint8_t ringEdgeOnly = 1;
    ParticleDynamicProperty ringInnerRadius;
    ParticleDynamicProperty ringRadius;
    float sphereRadius = 0.0f;
    Math::LocalVector3 lineVector;
    ParticleArray<Math::LocalVector3> emitterPoints;  // only the count is used: it multiplies the rate
    ParticleDynamicProperty emissionRate{0, 1.0f, 1.0f};  // per second, or per update in burst mode
    ParticleDynamicProperty emissionDuration{0, 1.0f, 1.0f};  // b 0: burst mode
    ParticleDynamicProperty pauseDuration;
    std::uint8_t startPaused = 0;
    ParticleDynamicProperty sizeMultiplier{0, 1.0f, 1.0f};
    std::uint8_t uniformSize = 1;
    ParticleDynamicProperty sizeY{0, 1.0f, 1.0f};
    ParticleDynamicProperty sizeX{0, 1.0f, 1.0f};
    ParticleDynamicProperty sizeZ{0, 1.0f, 1.0f};
    std::uint8_t distanceEmission = 0;  // emission counts the Link's travel instead of seconds
    ParticleDynamicProperty speed;
    Math::LocalVector3 direction{0.0f, 0.0f, 1.0f};
    ParticleDynamicProperty spreadAngle;  // cone half-angle, radians
    Math::LocalVector3 spreadAxis{1.0f, 0.0f, 0.0f};
    std::uint8_t loopLife = 0;
    ParticleDynamicProperty lifetime{0, 3.0f, 3.0f};  // seconds
    std::uint8_t ribbon = 0;
    float ribbonMaxLength = 10.0f;
    std::int32_t ribbonPoints = 5;
    float ribbonWidth = 1.0f;
    std::uint8_t ribbonMoveWithLink = 1;
    std::uint8_t writeSpeed = 0;  // "PSPEED" is filled
    std::uint8_t rotation = 0;
    ParticleDynamicProperty rotationSpeed;  // radians per second over life
    ParticleDynamicProperty initialRotation;
    std::uint8_t stopRotationOnCollision = 0;
    std::uint8_t orientation = 0;
    ParticleArray<stGeometryRotator> orientationRotators;
    std::uint8_t sizeOverLife = 0;
    std::uint8_t uniformSizeOverLife = 1;
    ParticleDynamicProperty sizeOverLifeX;
    ParticleDynamicProperty sizeOverLifeY;
    ParticleDynamicProperty sizeOverLifeZ;
    ParticleArray<float> colourKeyTimes;  // non-empty turns colour on
    ParticleArray<std::int32_t> colourKeys;  // four components (0-255) per key time
    Math::LocalVector3 gravity;
    ParticleArray<Math::LocalVector3> rotatorCentres;  // counts the rotators
    ParticleArray<Math::LocalVector3> rotatorAxes;
    ParticleArray<ParticleDynamicProperty> rotatorSpeeds;
    ParticleArray<ParticleDynamicProperty> dragProperties;  // speed factors over life
    ParticleArray<Math::LocalVector3> attractorPositions;
    ParticleArray<float> attractorStrengths;
    ParticleArray<Math::LocalVector3> wobbleDirections;  // counts the wobbles
    ParticleArray<float> wobbleMinFrequencies;
    ParticleArray<float> wobbleMaxFrequencies;
    ParticleArray<stSphereCollision> sphereColliders;
    ParticleArray<stBoxCollision> boxColliders;
    ParticleArray<stPlaneCollision> planeColliders;
    // Bytes of the file without meaning, kept so that a layout is written back as read.
    std::uint8_t reserved[4] = {0, 0, 0, 1};

    bool HasColour() const { return !colourKeyTimes.IsEmpty(); }
    bool HasUv() const { return atlasAnimated != 0 || uScrollSpeed != 0.0f || vScrollSpeed != 0.0f; }
    // Points per particle: ribbonPoints with ribbon set, else 1.
    std::uint32_t PointsPerParticle() const;
};

// One simulation of an effect. Reset gives the defaults: both scales 1, active 1, everything else 0, the rotation
// the identity. The layout-wide fields at the end are only used in the layout's shared state and are not reset.
struct ParticleInstanceState
{
    float appliedScale = 1.0f;  // global scale last written into the particles
    float targetScale = 1.0f;   // asked for by SetGlobalScale
    std::uint8_t initialised = 0;
    std::uint8_t active = 1;
    float spawnAccumulator = 0.0f;  // fractional particles carried to the next update
    float age = 0.0f;
    float ageForCurves = 0.0f;
    float phaseTimer = 0.0f;
    float phaseDuration = 0.0f;
    std::int32_t phasesDone = 0;
    std::uint8_t inPause = 0;
    std::uint8_t stopping = 0;
    float uOffset = 0.0f;
    float vOffset = 0.0f;
    std::int32_t restartRequest = 0;
    float fadeDuration = 0.0f;  // 0: no fade runs
    float fadeRemaining = 0.0f;
    float rotatorFactors[ParticleLayoutParameters::MAX_ROTATORS] = {};
    std::int32_t rotatorFactorCount = 0;
    float wobbleFactors[ParticleLayoutParameters::MAX_WOBBLES] = {};
    std::int32_t wobbleFactorCount = 0;
    float previousWobbles[ParticleLayoutParameters::MAX_WOBBLES] = {};
    std::int32_t previousWobbleCount = 0;
    Math::FixedVector3 previousLinkPosition;
    Math::LocalVector3 localEmitterPosition;          // SetLocalPos
    Math::LocalVector3 previousLocalEmitterPosition;
    Math::Quaternion previousRotation;

    // Layout-wide (shared state only).
    std::uint8_t useRealTime = 0;  // 1: the real time step, which runs on while the game is paused
    mutable std::uint8_t capacityKnown = 0;
    mutable std::uint32_t capacity = 0;  // GetMaxParticles' cached answer

    void Reset();
};

// The update's and the vertex fill's contexts: those of every geometry generator. The particle buffer is the
// Property's instance buffer with its CPU memory; without camera there is no depth sort.
using ParticleUpdateContext = GeneratorUpdateContext;
using ParticleFillContext = GeneratorFillContext;

// Timing of the updates, for the render thread's statistics: per frame (16 entries by frame number modulo 16) the
// updates, their points and the largest count, and the last 512 update durations in 100 ns units.
struct ParticleDiagnostics
{
    static constexpr std::uint32_t FRAME_ENTRIES = 16;
    static constexpr std::uint32_t DURATION_SAMPLES = 512;
    struct Frame
    {
        std::int32_t frameNumber = -1;
        std::uint32_t updates = 0;
        std::uint32_t points = 0;
        std::uint32_t largest = 0;
    };
    Frame frames[FRAME_ENTRIES];
    Frame published;  // the last finished frame
    std::uint32_t durations[DURATION_SAMPLES] = {};
    std::uint32_t nextDuration = 0;

    void Record(std::int32_t frameNumber, std::uint32_t points, std::uint64_t durationIn100ns);
};

// The property modifier that describes and simulates one particle effect on the processor, in the particle buffer
// of the Property it is attached to. One layout can drive many Links: it keeps one state per Link id (instanced
// set), sorted by id, or one shared state. Made by the object factory (16-byte aligned) and read from scene-object
// files. Render thread only (visitors reach it through posted work).
class ParticleSystemLayout : public PropertyModifier
{
public:
    static constexpr std::uint32_t MAX_POINTS = 1024;
    static constexpr std::uint32_t STREAM_NAMES_SIZE = 128;

    ParticleSystemLayout() = default;
    ~ParticleSystemLayout() override = default;

    // The name hash of "QelRenderer::ParticleSystemLayout", cached.
    static std::uint32_t GetClassTypeId();
    std::uint32_t GetTypeId() const override { return GetClassTypeId(); }
    bool IsGeometryGenerator() const override { return true; }
    // The per-frame update (record.context: a ParticleUpdateContext; the buffer index is ignored): advances the
    // Link's state, writes its particles into the particle buffer and sets the Property's instance count. False
    // only when the record asked for the fill's registration, which it then made.
    bool WriteBufferParameters(ParameterWriteRecord& record, std::int32_t bufferIndex) override;
    bool Update(const ParticleUpdateContext& context);
    // No parameters; the particle streams (DeclareStreams).
    void DeclareParametersAndStreams(ParameterDeclarationList& parameters, ParameterDeclarationList& streams) override;
    // The 76 fields of the effect file. Reading refuses (one log line, the stream failed) a layout the simulation
    // cannot run: more than 8 rotators or wobbles, parallel arrays shorter than their first array, colour keys
    // that cannot be searched, curves without their keys, an animated atlas of fewer than 1 column or row, a
    // ribbon of fewer than 1 point.
    bool Serialize(Serializer& handle) override;
    // The kind asked: the stamps of kinds 1 and 2 differ, so the layout is per-frame.
    std::int32_t GetChangeStamp(std::int32_t kind) const override { return kind; }
    // GetMaxParticles: the instance capacity the Property's buffers are sized for.
    std::int32_t GetInstanceCount() const override { return static_cast<std::int32_t>(GetMaxParticles()); }
    bool Accept(PropertyVisitor& visitor) override;
    // True when the id has no state, or it is not initialised, or a restart with value 1 is pending, or it is
    // active, or it is not stopping.
    bool IsAlive(std::int32_t linkId) const override;

    // The operations the particle visitors call. Each answers false, and makes no state, when the id has none.
    virtual bool HasInstance(std::int32_t linkId) const;
    // targetScale := 1 and restartRequest := value.
    virtual bool Restart(std::int32_t linkId, std::int32_t value);
    // Starts a fade of that many seconds unless one runs (which is kept); false while a restart is pending.
    virtual bool Fade(std::int32_t linkId, float seconds);
    virtual bool SetLocalPos(std::int32_t linkId, const Math::LocalVector3& position);
    virtual bool SetGlobalScale(std::int32_t linkId, float scale);

    // With instanced clear the shared state; else the id's state, or null.
    ParticleInstanceState* GetInstanceState(std::int32_t linkId);
    const ParticleInstanceState* GetInstanceState(std::int32_t linkId) const;
    // The id's state, made with the defaults at its sorted place when absent (the update's, once per Link); the
    // shared state with instanced clear. Null without memory.
    ParticleInstanceState* FindOrAddInstanceState(std::int32_t linkId);
    // Per-Link states in id order, and the storage they have room for.
    std::uint32_t GetInstanceStateCount() const { return static_cast<std::uint32_t>(m_states.size()); }
    std::int32_t GetInstanceStateId(std::uint32_t index) const { return m_states[index].linkId; }
    std::uint32_t GetInstanceStateCapacity() const { return static_cast<std::uint32_t>(m_states.capacity()); }

    // The particle points the Property's buffer is sized for, at most 1024 (a multiple of ribbonPoints with
    // ribbon set). Computed once: later parameter changes do not move it.
    std::uint32_t GetMaxParticles() const;

    // Appends the particle streams' elements to the list and sets the stream names and vertex stride of the fill.
    void DeclareStreams(ParameterDeclarationList& streams);
    const char* GetStreamNames() const { return m_streamNames; }
    std::int32_t GetVertexStride() const { return m_vertexStride; }
    // The particle buffer's streams: the bytes from the instance buffer's "PPOS" element on, with as many point
    // slots as they hold whole (never more than the buffer's records). Empty (capacity 0) without buffer, layout
    // or "PPOS".
    ParticleStreams StreamsOf(BufferReference* buffer, std::uint8_t* memory) const;

    // Registers FillVertices for a destination vertex layout under the stream names and vertex stride; false,
    // with nothing registered, when the destination's elements do not form that run.
    bool RegisterFillVertices(InputLayout* destination);
    // The buffer command: writes the Property's instance count of vertices (the destination layout's stride)
    // from destination on. context: a ParticleFillContext; nothing when it is null or its kind is 0.
    void FillVertices(std::uint8_t* destination, std::uintptr_t context, std::uint32_t userWord);

    // Points to add in one update of state: capacity N, E live points, q the scaled step (or the Link's travel
    // with distanceEmission), P points per particle. Updates the state's accumulator.
    std::uint32_t SpawnCount(ParticleInstanceState& state, std::uint32_t capacity, std::uint32_t live, float amount,
                             std::uint32_t pointsPerParticle) const;
    // A spawn position in Link space for curves at x.
    Math::LocalVector3 SampleEmitterShape(float x) const;
    // Gives the particles whose first points are E, E + P, ... below E + U their spawn values (curves at the
    // state's ageForCurves). [Limit: E + U <= streams.capacity]
    void SpawnParticles(const ParticleInstanceState& state, const ParticleStreams& streams, std::uint32_t first,
                        std::uint32_t count, std::uint32_t pointsPerParticle) const;
    // With ribbon set, lays the points of those ribbons out behind their first points. [Limit: as SpawnParticles]
    void InitRibbons(const ParticleInstanceState& state, const ParticleStreams& streams, std::uint32_t first,
                     std::uint32_t count) const;

    // Ages the first E points' particles by dt and removes those whose life is over, moving the rest down in
    // every present stream; answers the live points left.
    std::uint32_t AgeParticles(const ParticleStreams& streams, std::uint32_t live, float dt) const;
    // Sorts the live particles by the depth of their first points seen through view (whole particles, stable).
    void SortByDepth(const ParticleStreams& streams, std::uint32_t live, const Math::Quaternion& view);
    // Lays out the live ribbons of a shape other than the line behind their heads.
    void FollowRibbon(const ParticleStreams& streams, std::uint32_t live) const;

    static ParticleDiagnostics& Diagnostics();

    ParticleLayoutParameters& Parameters() { return m_parameters; }
    const ParticleLayoutParameters& Parameters() const { return m_parameters; }
    bool IsInstanced() const { return m_instanced != 0; }
    void SetInstanced(bool instanced) { m_instanced = instanced ? 1 : 0; }
    ParticleInstanceState& GetSharedState() { return m_sharedState; }

private:
    struct LinkState
    {
        std::int32_t linkId = 0;
        ParticleInstanceState state;
    };

    // Index of the first state whose id is not below linkId.
    std::size_t LowerBound(std::int32_t linkId) const;
    struct LinkCorrection
    {
        Math::LocalVector3 translation;
        Math::Quaternion rotation;
        Math::LocalVector3 Apply(const Math::LocalVector3& point) const
        {
            return rotation.Rotate(point.Add(translation));
        }
    };
    LinkCorrection MakeLinkCorrection(ParticleInstanceState& state, const LinkTransform& link) const;
    void EndState(ParticleInstanceState& state, Property& property) const;
    void ApplyForces(const ParticleInstanceState& state, const ParticleStreams& streams, std::uint32_t live,
                     float dt) const;
    void Collide(const ParticleStreams& streams, std::uint32_t live, float dt) const;
    void ApplyRotators(ParticleInstanceState& state, const ParticleStreams& streams, std::uint32_t live,
                       float dt) const;
    void Spin(const ParticleStreams& streams, std::uint32_t live, float dt) const;
    void ApplyAppearance(ParticleInstanceState& state, const ParticleStreams& streams, std::uint32_t live, float dt,
                         const ParticleUpdateContext& context);
    void Orient(const ParticleStreams& streams, std::uint32_t live, float dt) const;
    void AnimateAtlas(const ParticleInstanceState& state, const ParticleStreams& streams, std::uint32_t live,
                      float dt) const;
    void SizeOverLife(const ParticleStreams& streams, std::uint32_t live) const;
    void Colour(const ParticleInstanceState& state, const ParticleStreams& streams, std::uint32_t live) const;
    void Wobble(ParticleInstanceState& state, const ParticleStreams& streams, std::uint32_t live) const;
    void ScrollUv(ParticleInstanceState& state, const ParticleStreams& streams, std::uint32_t live, float dt) const;
    void LayOutRibbons(const ParticleStreams& streams, std::uint32_t live) const;

    // False, with one log line naming the cause, for a layout just read that the simulation cannot run.
    bool CheckReadLayout() const;

    ParticleLayoutParameters m_parameters;
    char m_streamNames[STREAM_NAMES_SIZE] = {};
    std::int32_t m_vertexStride = 0;
    std::uint8_t m_instanced = 1;
    std::vector<LinkState> m_states;
    ParticleInstanceState m_sharedState;
    std::vector<std::uint8_t> m_sortScratch;  // one particle's records while the depth sort moves it
};
}
