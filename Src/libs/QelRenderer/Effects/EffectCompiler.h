#pragma once  // Src/libs/QelRenderer/Effects/EffectCompiler.h
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Platform/D3D9/D3DX9Effect.h"
#include "QelRenderer/Threads/WorkerBase.h"

namespace QelRenderer
{
class Bucket;
class BufferReference;
class InputLayout;
class IOSTreamBase;
class Renderer;

// One effect of a bucket's effect library: its source (a shader name and optional defines), the Direct3D effect
// once compiled, the parameter layouts made from its parameters, and what its parameters and pass annotations
// declare (render steps, sorting, instancing, pass targets and clears, step shaders).
//
// Threads: made under the library's lock (any thread); EnsureCompiled from the main thread (render steps) and the
// render thread; Setup, RenderPasses and the device calls on the render thread. The effect pointer is published
// with a full fence before the pending flag clears.
class EffectCompiler
{
public:
    static constexpr int TECHNIQUE_KINDS = 4;  // "Default", "Instanced", "Skinned", "InstancedSkin"
    static constexpr int KIND_DEFAULT = 0;
    static constexpr int KIND_INSTANCED = 1;
    static constexpr int KIND_SKINNED = 2;
    static constexpr int KIND_INSTANCED_SKIN = 3;
    static constexpr int MAX_PASSES = 6;
    static constexpr const char* SOURCE_FOLDER = "3D/Shaders/";
    static constexpr const char* SOURCE_EXTENSION = ".fx";
    static constexpr std::size_t MAX_PATH_LENGTH = 4095;

    struct PassRecord
    {
        std::uint32_t targetKey[2] = {0, 0};  // 0, then the name hash of the target parameter's semantic
        bool hasRenderTarget = false;
        bool clearColour = false;
        bool clearDepth = false;
        float clearColourValue[4] = {0, 0, 0, 0};
        float clearDepthValue = 1.0f;
        // The key Renderer::SetRenderTarget takes: a target registered under a path equal to the semantic.
        std::uint64_t RendererKey() const { return std::uint64_t(targetKey[1]) << 16 | targetKey[0]; }
    };

    struct TechniqueSlot
    {
        bool hasRestorePass = false;
        D3D9::D3DXHANDLE technique = nullptr;
        int passCount = 0;
        std::array<PassRecord, MAX_PASSES> passes{};
    };

    // Per element of a parameter-block layout: the handle and two bits of use per technique kind.
    struct HandleEntry
    {
        D3D9::D3DXHANDLE handle = nullptr;
        std::uint8_t states[TECHNIQUE_KINDS] = {0, 0, 0, 0};  // 0 unknown, 1 used, 2 not used
        bool lookedUp = false;
    };

    EffectCompiler() = default;
    EffectCompiler(const EffectCompiler&) = delete;
    EffectCompiler& operator=(const EffectCompiler&) = delete;
    ~EffectCompiler();

    // The source text (the name, then ";" and the defines when they are not empty), the key and the define list.
    // defines: "NAME=VALUE" items separated by ";", or null.
    void SetSource(const char* name, const char* defines, bool leaveOutGlobalDefines);
    // The library key of a source: the name hash of the name, continued over ";" and the defines when defines are
    // given (even empty ones).
    static std::uint32_t KeyOf(const char* name, const char* defines);
    // Rebuilds the define list with the current global defines (rebuilds with reparse).
    void RebuildDefineList();
    void SetBucket(Bucket* bucket) { m_bucket = bucket; }
    Bucket* GetBucket() const { return m_bucket; }

    // True once set up. Otherwise false, and the first call that finds the effect neither set up nor pending
    // claims the pending flag (one atomic exchange) and starts the compile.
    bool EnsureCompiled(Renderer* renderer);
    // Posts the load of the cooked effect to the bucket's loading thread: nothing without an owner thread.
    bool Compile(Renderer* renderer);
    // Takes a created effect (its reference): layouts once, annotations, publication, pending cleared. An effect
    // already set, or one whose annotations are refused (a technique of more than 6 passes, logged), is released
    // and false returned; the effect then stays pending.
    bool Setup(Renderer* renderer, D3D9::ID3DXEffect* effect);
    // The cook request of Compile: "<path> /T fx_2_0" then " /D<name>=<value>" per define of the list.
    std::string GetCookRequest() const;

    bool SelectTechnique(int kind);
    D3D9::D3DXHANDLE GetParameterHandle(const InputLayout* layout, std::uint32_t elementIndex, const char* elementName,
                                        int kind);
    // The handle cache of a layout's elements, at least elementCount long (one map lookup for a whole buffer);
    // valid until the caches are cleared.
    HandleEntry* GetHandleCache(const InputLayout* layout, std::uint32_t elementCount);
    // The entry's handle when the kind's technique uses it, looked up by semantic on first use; null otherwise.
    D3D9::D3DXHANDLE ResolveHandle(HandleEntry& entry, const char* elementName, int kind);
    // The handle of a texture parameter by semantic, then by name, cached by the name's hash; null when the effect
    // has neither.
    D3D9::D3DXHANDLE GetTextureHandle(std::uint32_t nameHash, const char* name);
    // Empties every parameter- and texture-handle cache (a rebuild, a new effect, or a layout whose parameter set
    // changed).
    void ClearHandleCaches()
    {
        m_handleCaches.clear();
        m_textureHandles.clear();
    }
    bool IsDiscardedInStep(std::uint32_t stepBit) const { return stepBit < 32 && (m_discardMask >> stepBit & 1u) != 0; }
    EffectCompiler* GetStepShader(std::uint32_t stepNameHash);
    bool UsesOwnShader(const EffectCompiler* stepShader) const;
    // Begin (flags 7), the passes with their targets and clears, the restore pass last without a draw, End.
    void RenderPasses(Renderer* renderer, const std::function<void()>& draw);
    void CommitChanges();
    void OnLostDevice();
    void OnResetDevice();
    // The instance buffer goes (through the renderer when given), the layouts are dropped and the effect released.
    void ReleaseDeviceObjects(Renderer* renderer);
    // Takes the effect away (rebuild): the caller owns the returned reference.
    D3D9::ID3DXEffect* TakeEffect();

    std::uint32_t GetKey() const { return m_key; }
    const std::string& GetSourceText() const { return m_sourceText; }
    // The option byte cooked files carry with the source text.
    bool LeavesOutGlobalDefines() const { return m_leaveOutGlobalDefines; }
    const std::vector<std::pair<std::string, std::string>>* GetDefineList() const
    {
        return m_hasDefineList ? &m_defineList : nullptr;
    }
    D3D9::ID3DXEffect* GetEffect() const { return m_effect.load(std::memory_order_acquire); }
    bool IsPending() const { return m_pending.load(); }
    std::int32_t GetSortBias() const { return m_sortBias; }
    std::int32_t GetSortMode() const { return m_sortMode; }
    bool AllowsInstancing() const { return m_allowInstancing; }
    bool IgnoresStepShaders() const { return m_ignoreStepShaders; }
    std::uint32_t GetRenderStepId() const { return m_renderStepId; }
    std::uint32_t GetDiscardMask() const { return m_discardMask; }
    int GetCurrentTechnique() const { return m_currentTechnique; }
    const TechniqueSlot& GetTechniqueSlot(int kind) const { return m_slots[kind]; }
    bool HasTechnique(int kind) const
    {
        return kind >= 0 && kind < TECHNIQUE_KINDS && m_slots[kind].technique != nullptr;
    }
    // True the first time only: a group asked this effect for an instanced technique it lacks (render thread).
    bool FirstMissingInstancedTechnique() { return !std::exchange(m_missingInstancedReported, true); }
    InputLayout* GetParameterLayout() const { return m_parameterLayout; }
    InputLayout* GetInstanceLayout() const { return m_instanceLayout; }
    const std::string& GetParameterLayoutName() const { return m_layoutName; }
    BufferReference*& InstanceBuffer() { return m_instanceBuffer; }
    std::uint32_t& InstancesWritten() { return m_instancesWritten; }

    // The format code of a parameter description (−1: not usable in a layout).
    static std::int32_t FormatCode(const D3D9::D3DXPARAMETER_DESC& desc);

private:
    bool BuildLayouts(D3D9::ID3DXEffect* effect);
    bool ReadAnnotations(Renderer* renderer, D3D9::ID3DXEffect* effect);
    std::uint32_t StepMask(Renderer* renderer, const char* text) const;
    void ReadStepShaders(const char* text);

    std::uint32_t m_key = 0;
    std::int32_t m_sortBias = 0;
    std::int32_t m_sortMode = 0;
    bool m_allowInstancing = true;
    std::atomic<D3D9::ID3DXEffect*> m_effect{nullptr};
    InputLayout* m_parameterLayout = nullptr;  // shared through the registry
    InputLayout* m_instanceLayout = nullptr;   // shared through the registry, or null
    std::string m_layoutName;
    BufferReference* m_instanceBuffer = nullptr;
    std::uint32_t m_instancesWritten = 0;
    int m_currentTechnique = 0;
    std::array<TechniqueSlot, TECHNIQUE_KINDS> m_slots{};
    std::uint32_t m_renderStepId = 0;
    std::uint32_t m_discardMask = 0;
    bool m_ignoreStepShaders = false;
    bool m_missingInstancedReported = false;
    std::map<std::uint32_t, EffectCompiler*> m_stepShaders;  // effects of the same bucket, owned by its library
    Bucket* m_bucket = nullptr;
    std::atomic<bool> m_pending{false};
    std::string m_sourceText;
    bool m_leaveOutGlobalDefines = false;
    bool m_hasDefineList = false;
    std::vector<std::pair<std::string, std::string>> m_defineList;
    std::map<const InputLayout*, std::vector<HandleEntry>> m_handleCaches;
    std::map<std::uint32_t, D3D9::D3DXHANDLE> m_textureHandles;  // null: the effect has no such texture
};

// Creates the Direct3D effect from the cooked bytes on the render thread and sets the effect up; on error text
// writes "Error in shader : " and the text to the debugger output, and the effect stays pending. Owns the bytes.
class EffectCompilerWorker : public PooledWorker<EffectCompilerWorker, Renderer>
{
public:
    // Holds a reference on the effect's bucket, whose deletion (posted to the render thread) thus comes after, and
    // counts among the bucket's loads until it goes: the process item that posts it ends its own count only after.
    EffectCompilerWorker(EffectCompiler* effect, std::vector<std::uint8_t> bytes);
    ~EffectCompilerWorker() override;
    std::int32_t GetLane() const override { return 0; }
    bool DoWork(Renderer* renderer) override;

private:
    EffectCompiler* m_effect;
    std::vector<std::uint8_t> m_bytes;
};

template <typename T>
struct AssetTraits;

// The process thread's part of an effect load: the stream's bytes copied and handed to the render thread.
template <>
struct AssetTraits<EffectCompiler>
{
    static constexpr const char* TYPE_NAME = "QelRenderer::EffectCompiler";
    static bool Read(EffectCompiler& target, IOSTreamBase& stream);
};
}
