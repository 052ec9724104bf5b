#pragma once  // Src/libs/QelRenderer/Scene/PropertyModifier.h
#include <atomic>
#include <cstdint>
#include <vector>

#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/BufferCommandArray.h"

namespace QelRenderer
{
class Camera;
class Clipmap;
class InputLayoutMap;
class LineDrawer;
class Material;
class ParticleSystem;
class ParticleSystemLayout;
class Property;
class PropertyVisitor;
class Serializer;
class Texture;
class TextureHolder;
class UserInstanced;

// Parameter declarations a modifier adds to a parameter or stream layout being built.
using ParameterDeclarationList = std::vector<InputElementDesc>;

// One parameter buffer an upload writes: its layout and the memory of its record (null: no target).
struct ParameterTarget
{
    InputLayout* layout = nullptr;
    std::uint8_t* memory = nullptr;
};

// What an upload hands every modifier: the targets of the three buffers (0 static, 1 per-frame, 2 instance),
// a context (a ParameterWriteContext from the device, else null) and two words passed through, the stamp the
// modifiers' change stamps are asked with (the device's frame counter), the entry being written, and a cache of
// the nested writers of the first 16 entries.
struct ParameterWriteRecord
{
    static constexpr std::int32_t CACHED_ENTRIES = 16;
    void* context = nullptr;
    std::int32_t stampKey = 1;
    ParameterTarget targets[3];
    std::uintptr_t words[2] = {};
    bool excludeInstance = false;
    std::int32_t currentEntry = 0;
    // Per entry and buffer: null not looked up yet, NO_WRITER none in the map, else the writer.
    BufferCommandArray* writerCache[CACHED_ENTRIES][3] = {};
    static BufferCommandArray* const NO_WRITER;
};

// Anything that feeds a draw: shader parameters, per-instance streams or generated geometry. Attached by
// reference to Properties; allocated 16-byte aligned with new and destroyed by its last Release. The count is
// interlocked (any thread); everything else is used on the render thread or under the owning octree's lock.
class alignas(16) PropertyModifier
{
public:
    PropertyModifier() = default;
    PropertyModifier(const PropertyModifier&) = delete;
    PropertyModifier& operator=(const PropertyModifier&) = delete;
    // Deletes the nested writers and the writer map.
    virtual ~PropertyModifier();

    virtual std::uint32_t GetTypeId() const { return 0; }
    // Writes the modifier's values into one parameter buffer; true when it wrote.
    virtual bool WriteParameters(void* context, const ParameterTarget& target, std::uintptr_t word0,
                                 std::uintptr_t word1);
    // bufferIndex 0 static, 1 per-frame, 2 instance.
    virtual bool WriteBufferParameters(ParameterWriteRecord& record, std::int32_t bufferIndex);
    // What the modifier contributes, for a Property's state key; the modifier's address by default.
    virtual std::uint32_t GetParameterKey();
    virtual bool IsShareable() const { return true; }
    virtual std::int32_t GetTextureCount() const { return 0; }
    virtual bool IsReady() const { return true; }
    virtual bool IsGeometryGenerator() const { return false; }
    // True for a modifier whose values depend on the Link an item is drawn for (a bone of that Link's pose): the
    // device then writes it once per drawn item, with that item's Link in the context.
    virtual bool WritesPerLink() const { return false; }
    virtual Texture* GetTexture(std::int32_t) const { return nullptr; }
    virtual bool AreTexturesReady() const { return true; }
    virtual void DeclareParameters(ParameterDeclarationList&) {}
    virtual void DeclareParametersAndStreams(ParameterDeclarationList& parameters, ParameterDeclarationList&)
    {
        DeclareParameters(parameters);
    }
    // Reads or writes the modifier's own fields; false when the stream fails.
    virtual bool Serialize(Serializer& serializer);
    // kind 1 or 2; a modifier whose two stamps differ is per-frame.
    virtual std::int32_t GetChangeStamp(std::int32_t) const { return m_changeCounter; }
    virtual std::int32_t GetInstanceCount() const { return 1; }
    virtual bool WritesParameters() const { return true; }
    virtual bool Accept(PropertyVisitor& visitor);
    virtual bool IsAlive(std::int32_t) const { return false; }
    virtual bool Hook(void*) { return true; }

    void AddRef() { m_refCount.fetch_add(1); }
    // The last reference deletes the modifier.
    void Release();
    std::int32_t GetReferences() const { return m_refCount.load(); }
    void MarkChanged() { ++m_changeCounter; }
    std::int32_t GetChangeCounter() const { return m_changeCounter; }
    bool IsNotCounted() const { return m_notCounted; }
    void SetNotCounted(bool notCounted) { m_notCounted = notCounted; }

    // The nested writer registered for a layout; null when there is none.
    BufferCommandArray* FindNestedWriter(const InputLayout* layout) const;

    // Registers one command on the layout's nested writer (made when absent). names: parameter names joined by
    // '|', or null for the whole record. With names, one command at the first name's offset when the names are
    // present and adjacent in the given order and span at least expected bytes; true when they span exactly
    // expected, or when every name is absent or the text is empty (nothing registered then). Without names,
    // one command at offset 0 when the record holds at least expected bytes; true when it holds exactly that.
    // False with nothing registered otherwise, or when the map cannot take the layout.
    template <typename T>
    bool AddBufferCommand(InputLayout* layout, typename BufferCommand<T>::Writer writer, std::int32_t objectAdjust,
                          const char* names, std::uint32_t expected, std::uint32_t userWord);

    // Where a run of '|'-separated names lies in a layout (each name cut to 31 characters).
    struct ParameterRun
    {
        bool allAbsent = true;
        bool contiguous = false;  // every name present, one run in the given order
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };
    static ParameterRun FindParameterRun(const InputLayout& layout, const char* names);

protected:
    // The writer map's array of a layout, made with make() when absent; null when the map cannot take it.
    BufferCommandArray* GetOrMakeNestedWriter(InputLayout* layout, BufferCommandArray* (*make)());
    // Uses the source's writer map from now on (registering into it, made in the source when absent) without
    // owning it: the source must outlive this modifier, which leaves the map alone when destroyed. Drops an own
    // map first.
    void ShareWriterMap(PropertyModifier& source);

private:
    std::atomic<std::int32_t> m_refCount{0};
    // The map's slot in the modifier that owns it: this one's, or the one shared from.
    InputLayoutMap*& WriterMap() { return m_mapOwner != nullptr ? m_mapOwner->m_writerMap : m_writerMap; }
    InputLayoutMap* WriterMap() const { return m_mapOwner != nullptr ? m_mapOwner->m_writerMap : m_writerMap; }
    void FreeOwnWriterMap();

    InputLayoutMap* m_writerMap = nullptr;
    PropertyModifier* m_mapOwner = nullptr;
    std::int32_t m_changeCounter = 0;
    bool m_notCounted = false;
};

// Walks a Property and its modifiers, one visit per modifier kind. Each visit returns true by default.
class PropertyVisitor
{
public:
    virtual ~PropertyVisitor() = default;
    virtual bool VisitUserInstanced(UserInstanced*) { return true; }
    virtual bool VisitTextureHolder(TextureHolder*) { return true; }
    virtual bool VisitParticleSystemLayout(ParticleSystemLayout*) { return true; }
    virtual bool VisitParticleSystem(ParticleSystem*) { return true; }
    virtual bool VisitClipmap(Clipmap*) { return true; }
    virtual bool VisitLineDrawer(LineDrawer*) { return true; }
    virtual bool VisitMaterial(Material*) { return true; }
    virtual bool VisitCamera(Camera*) { return true; }
    virtual bool VisitModifier(PropertyModifier*) { return true; }
    virtual bool VisitProperty(Property*) { return true; }
    // Seconds the work item waits after a visit before it runs again.
    virtual float GetDelay() const { return 0.0f; }
    virtual void Begin() {}
    virtual void UpdateDelay(float) {}
};

template <typename T>
bool PropertyModifier::AddBufferCommand(InputLayout* layout, typename BufferCommand<T>::Writer writer,
                                        std::int32_t objectAdjust, const char* names, std::uint32_t expected,
                                        std::uint32_t userWord)
{
    BufferCommandArray* array = GetOrMakeNestedWriter(layout, []() -> BufferCommandArray*
                                                      { return new BufferCommandArrayT<T>(); });
    if (array == nullptr)
        return false;
    BufferCommandList<T>& list = static_cast<BufferCommandArrayT<T>*>(array)->GetList();
    if (names == nullptr)
    {
        const std::uint32_t size = layout->GetSize();
        if (size < expected)
            return false;
        return list.Push({writer, objectAdjust, 0, userWord}) && size == expected;
    }
    if (names[0] == '\0')
        return true;
    const ParameterRun run = FindParameterRun(*layout, names);
    if (run.contiguous && run.size >= expected)
        return list.Push({writer, objectAdjust, run.offset, userWord}) && run.size == expected;
    return run.allAbsent;
}
}
