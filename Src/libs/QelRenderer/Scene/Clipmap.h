#pragma once  // Src/libs/QelRenderer/Scene/Clipmap.h
#include <cstdint>
#include <string>
#include <vector>

#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/PropertyModifier.h"

namespace QelRenderer
{
class Bucket;
class Texture;

// Textures a large surface (the terrain) from one very large DDS source with bounded memory: a pyramid texture
// holds the whole source downsampled by 2^levels, and a clip-stack volume holds, for each finer level, a window
// of stackSize x stackSize texels of that level around the update centre. The effects read the window's centre,
// the level count, the source size and the scale. Read from scene-object files, which start its load: the loading
// thread reads the source's DDS header (Setup), the process thread makes and fills the textures (Load), copying
// source regions in through texture updates of the loading thread.
class Clipmap : public PropertyModifier
{
public:
    // The update lists hold this many levels.
    static constexpr std::uint16_t MAX_LEVELS = 5;
    static constexpr std::uint32_t CENTRE_COUNT = 9;

    // One block to copy: source texel (x, y) of a level to destination (x, y) of its slice.
    struct UpdateRegion
    {
        std::int32_t sourceX = 0;
        std::int32_t sourceY = 0;
        std::int32_t destinationX = 0;
        std::int32_t destinationY = 0;
        std::int32_t level = 0;
    };
    // A merged rectangle of the clip stack's update: the source (at level, in that level's texels), its
    // destination in slice level and its size.
    struct UpdateRectangle
    {
        std::uint32_t sourceX = 0;
        std::uint32_t sourceY = 0;
        std::uint32_t destinationX = 0;
        std::uint32_t destinationY = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t level = 0;
    };

    Clipmap();
    ~Clipmap() override = default;

    // The name hash of "QelRenderer::Clipmap", cached.
    static std::uint32_t GetClassTypeId();
    std::uint32_t GetTypeId() const override { return GetClassTypeId(); }

    // Stores the source and its shape and clears loaded. Loading thread, before Load.
    void Setup(const char* sourcePath, std::uint32_t width, std::uint32_t height, std::uint32_t log2Value,
               std::int32_t format, std::uint32_t stackSize);
    // ComputeLevels, CreateTextures and, when both succeeded, the full Update; loaded := the result. False (one
    // log line) for a stack size of 0, more than 5 levels or textures that cannot be made. Process thread.
    bool Load(Bucket* bucket);
    // The level count, log2Size and block size of the source and stack; false (one log line) beyond 5 levels or
    // for a stack size of 0.
    bool ComputeLevels();
    // The pyramid (source name + "PYRAMID") and, with at least one level, the clip stack (source name +
    // "CLIPSTACK", one slice per level). False when the bucket cannot make them.
    bool CreateTextures(Bucket* bucket);
    // The full fill: the pyramid from the source's mip level `levels` on, then each level's window around the
    // update centre, one texture update per merged rectangle. Any thread (the updates are posted).
    bool Update();

    // "SOURCESIZE", "STACKCENTER", "STACKDEPTH", "SCALEFACTOR", "FADE".
    void DeclareParameters(ParameterDeclarationList& list) override;
    // Not loaded: true and nothing written. Else every one of the five the layout has; true when any was.
    bool WriteParameters(void* context, const ParameterTarget& target, std::uintptr_t word0,
                         std::uintptr_t word1) override;
    std::int32_t GetChangeStamp(std::int32_t stamp) const override { return stamp; }
    // levels + 1 when loaded, else 0.
    std::int32_t GetTextureCount() const override;
    // 0 the pyramid, 1 the clip stack; null otherwise and while not loaded.
    Texture* GetTexture(std::int32_t index) const override;
    // Every texture it reports has its ready bit; false while not loaded.
    virtual bool AreReportedTexturesReady() const;
    // The source (path and name) and the stack size. Reading refuses a stack size of 0 and starts the load
    // through the reading context's bucket.
    bool Serialize(Serializer& handle) override;
    bool Accept(PropertyVisitor& visitor) override;

    bool IsLoaded() const { return m_loaded != 0; }
    std::uint16_t GetLevels() const { return m_levels; }
    std::uint16_t GetLog2Size() const { return m_log2Size; }
    std::uint16_t GetBlockSize() const { return m_blockSize; }
    std::uint32_t GetStackSize() const { return m_stackSize; }
    void SetStackSize(std::uint32_t stackSize) { m_stackSize = stackSize; }
    const TextureDesc& GetSource() const { return m_source; }
    const char* GetSourcePath() const { return m_sourcePath.c_str(); }
    void SetSourcePath(const char* path);
    std::int32_t GetFormat() const { return m_format; }
    const float* GetCentres() const { return m_centres; }
    // The rectangles of the last Update, in posting order (the pyramid's whole copy not among them).
    const std::vector<UpdateRectangle>& GetLastRectangles() const { return m_lastRectangles; }

private:
    struct LevelState
    {
        std::int32_t words[2] = {};
    };

    // Records a block (a region of the same level and destination takes the new source).
    void AddRegion(const UpdateRegion& region);
    // Merges the level's consecutive regions into rectangles, posts one update each and empties the list.
    bool FlushRegions(std::uint32_t level);
    bool PostRectangle(const UpdateRectangle& rectangle);

    Bucket* m_bucket = nullptr;
    Texture* m_pyramid = nullptr;
    Texture* m_clipStack = nullptr;
    TextureDesc m_source;
    std::string m_sourcePath;
    std::string m_sourceName;
    std::int32_t m_format = -1;
    std::uint16_t m_levels = 0;
    std::uint32_t m_stackSize = 0;
    std::uint32_t m_sourceWidth = 0;
    std::uint32_t m_sourceHeight = 0;
    std::uint16_t m_log2Size = 0;
    std::uint16_t m_blockSize = 0;
    float m_centres[CENTRE_COUNT] = {};
    std::vector<LevelState> m_levelState;
    std::vector<UpdateRegion> m_updates[MAX_LEVELS];
    std::vector<UpdateRectangle> m_lastRectangles;
    std::uint8_t m_loaded = 0;
    float m_fade = 1.0f;
};

// 16-byte aligned, with no reference held (the first Property it is attached to takes one); null without memory.
Clipmap* NewClipmap();
}
