#pragma once  // Src/libs/QelRenderer/Io/Serializer.h
#include <cstdint>
#include <map>
#include <new>
#include <type_traits>
#include <vector>

#include "QelRenderer/Core/TMap.h"
#include "QelRenderer/Io/IOSTreamBase.h"

namespace QelRenderer
{
class Bucket;
class BufferPoster;
class SerializerContext;

// Classes whose cooked objects carry a type id: the renderer name hash of the class's full name.
enum class TypeIdClass : std::uint32_t
{
    Link,
    MographActor,
    Material,
    AbstractMaterial,
    Texture,
    TextureHolder,
    EffectCompiler,
    Camera,
    Transformer,
    Hierarchy,
    Clipmap,
    ParticleSystem,
    ParticleSystemLayout,
    TimeModifier,
    UserInstanced,
    LineDrawer,
    SoundIOStream,
    Count,
};

// The class's type id, hashed once on first use and cached. Any thread.
std::uint32_t GetTypeId(TypeIdClass typeClass);
// The full name ("QelRenderer::Link") that the id is the hash of.
const char* GetTypeIdName(TypeIdClass typeClass);

// One referenced value of a serialization: the referring pointer field, the element count and what the object
// became once read or written. Made by object references, consumed by FlushPendingObjects.
class SerializationManager
{
public:
    // The process-wide manager; its first access registers the scene classes' creators with the object
    // factory (once, even when several threads come first at the same time). Any thread.
    static SerializationManager& Get();

    class Node
    {
    public:
        virtual ~Node() = default;
        // found: the node already done for this id, or null on its first occurrence.
        virtual void Serialize(SerializerContext& context, IOSTreamBase& stream, std::uint64_t id, Node* found) = 0;
        // The value type's identity, so an id is never resolved to an object of another type.
        virtual const void* TypeKey() const = 0;
        // Frees an object this node created while reading (on a failed read).
        virtual void FreeCreated() = 0;
        // Objects read for this node live only as long as the context (scratch arrays copied by their owner).
        virtual bool ContextOwned() const = 0;

        std::uint32_t m_count = 1;
        bool m_array = false;
        bool m_text = false;  // a text: its last byte must be 0
        bool m_scratch = false;  // what reading made lives only as long as the context
        std::int32_t m_elementSize = 0;
        void* m_resolved = nullptr;
        bool m_created = false;
    };

    template <typename T>
    class NodeT;

private:
    SerializationManager();
};

// How a value type is made, transferred and shared; specialised where a type differs from the default (a plain
// heap object whose members serialize through a Serialize(Serializer&) member).
template <typename T>
struct SerializeTraits;

// The state of one serialization: the stream and its direction, the byte order, the objects still to be
// written or read and those already done. Reading is bounded: a short read, a count the stream cannot hold or a
// reference to an object of another kind sets the sticky failure flag, after which every value reads as 0 and
// nothing more is allocated. One thread.
class SerializerContext
{
public:
    static constexpr std::int32_t MAX_FLUSH_DEPTH = 1000;

    SerializerContext(IOSTreamBase* stream, Bucket* bucket, std::int32_t byteSwap);
    SerializerContext(const SerializerContext&) = delete;
    SerializerContext& operator=(const SerializerContext&) = delete;
    // Frees the nodes. After a failed read it also frees every object that reading created, so the reference
    // fields that reading filled must not be used then.
    ~SerializerContext();

    Bucket* GetBucket() const { return m_bucket; }
    // Where buffer data read from the stream go, and where written buffers are read back from; null: none.
    void SetPoster(BufferPoster* poster) { m_poster = poster; }
    BufferPoster* GetPoster() const { return m_poster; }
    IOSTreamBase& GetStream() const { return *m_stream; }
    bool IsReading() const { return m_stream->IsReading(); }
    // The stream only counts and transfers are not forced: primitives skip their size.
    bool IsCountingOnly() const { return m_stream->IsCounting() && !m_forceTransfer; }
    std::int32_t GetByteSwap() const { return m_byteSwap; }
    void SetForceTransfer(bool force) { m_forceTransfer = force; }
    bool GetForceTransfer() const { return m_forceTransfer; }

    bool HasFailed() const { return m_failed; }
    // Sets the sticky failure flag; the first cause is logged once.
    void Fail(const char* cause);

    // Moves size bytes between the field and the stream (a skip in counting mode). A short read fails the
    // context and zeroes the field.
    void Transfer(void* bytes, std::uint32_t size);
    // Reading: false (and the context failed) when the stream holds fewer than bytes after the position.
    bool CheckRemaining(std::uint64_t bytes, const char* what);

    // An object reference: transfers the id and queues the field for the next flush.
    void AppendPendingEntry(std::uint64_t id, SerializationManager::Node* node);
    // Writing: the id of the object, numbered 1, 2, ... by first reference; 0 for null.
    std::uint64_t WriteIdOf(const void* object);

    // Writes or reads every object queued so far, and those they refer to. Flushes nest (a body's own handle
    // flushes its references); more than MAX_FLUSH_DEPTH nested flushes fail the context.
    void FlushPendingObjects();

private:
    struct Pending
    {
        std::uint64_t id;
        SerializationManager::Node* node;
    };

    Bucket* m_bucket;
    BufferPoster* m_poster = nullptr;
    IOSTreamBase* m_stream;
    std::vector<Pending> m_pending;
    TMap<std::uint64_t, SerializationManager::Node*> m_done;
    std::int32_t m_byteSwap;
    bool m_forceTransfer = false;
    bool m_failed = false;
    std::int32_t m_flushDepth = 0;
    std::map<const void*, std::uint64_t> m_writeIds;
    std::uint64_t m_nextWriteId = 1;
};

// A handle on a context: every scope that makes one ends by flushing what was referenced within it.
class Serializer
{
public:
    explicit Serializer(SerializerContext& context) : m_context(context) {}
    Serializer(const Serializer&) = delete;
    Serializer& operator=(const Serializer&) = delete;
    virtual ~Serializer() { m_context.FlushPendingObjects(); }

    SerializerContext& Context() const { return m_context; }

private:
    SerializerContext& m_context;
};

// The primitives: each reads when the stream reads and writes otherwise. 2-, 4- and 8-byte values are
// byte-reversed on the stream when the context's byte swap is set.
void SerializeByte(SerializerContext& context, std::uint8_t* value);
void SerializeInt16(SerializerContext& context, std::int16_t* value);
void SerializeInt32(SerializerContext& context, std::int32_t* value);
void SerializeUInt32(Serializer& handle, std::uint32_t* value);
void SerializeFloat(SerializerContext& context, float* value);
void SerializeInt64(SerializerContext& context, std::int64_t* value);
// A fixed 256-byte character field, byte by byte.
void SerializeBytes256(SerializerContext& context, char* field);
// The length with its terminator (0 for null) as a 4-byte value, then the text as a referenced array of bytes,
// written or read at the next flush. Reading makes a heap text (delete[]) on the first occurrence of its id; a
// scratch text is freed with the context instead (for readers that copy it at once, since a later reference to
// the same id hands out the same text).
void SerializeString(SerializerContext& context, char** text, bool scratch = false);

// A plain heap object or array of them, value-initialised; null when memory runs out. The default traits make
// and free their objects so, and so do traits elsewhere that differ only in body or ownership.
template <typename T>
struct HeapSerializeAllocation
{
    static T* New(std::uint32_t count, bool array)
    {
        return array ? new (std::nothrow) T[count]() : new (std::nothrow) T();
    }
    static void Delete(T* object, bool array)
    {
        if (array)
            delete[] object;
        else
            delete object;
    }
};

template <typename T>
struct SerializeTraits : HeapSerializeAllocation<T>
{
    // Reading: the least number of stream bytes one element takes, to bound counts before allocating.
    static constexpr std::uint32_t MIN_STREAM_BYTES = 1;
    static constexpr bool CONTEXT_OWNED = false;
    static void Body(Serializer& handle, T& object) { object.Serialize(handle); }
    // Reading: the object that the field keeps (types with a registry hand back their shared equal one).
    static T* Finish(SerializerContext&, T* object) { return object; }
};

template <>
struct SerializeTraits<char>
{
    static constexpr std::uint32_t MIN_STREAM_BYTES = 1;
    static constexpr bool CONTEXT_OWNED = false;
    static char* New(std::uint32_t count, bool) { return new (std::nothrow) char[count](); }
    static void Delete(char* object, bool) { delete[] object; }
    static void Body(Serializer& handle, char& object)
    {
        SerializeByte(handle.Context(), reinterpret_cast<std::uint8_t*>(&object));
    }
    static char* Finish(SerializerContext&, char* object) { return object; }
};

template <typename T>
class SerializationManager::NodeT : public SerializationManager::Node
{
public:
    explicit NodeT(T** field) : m_field(field) { m_elementSize = static_cast<std::int32_t>(sizeof(T)); }

    const void* TypeKey() const override
    {
        static const char key = 0;
        return &key;
    }

    bool ContextOwned() const override { return SerializeTraits<T>::CONTEXT_OWNED || m_scratch; }

    void FreeCreated() override
    {
        if (m_created && m_resolved != nullptr)
            SerializeTraits<T>::Delete(static_cast<T*>(m_resolved), m_array);
        m_created = false;
        m_resolved = nullptr;
    }

    void Serialize(SerializerContext& context, IOSTreamBase&, std::uint64_t id, Node* found) override
    {
        const bool reading = context.IsReading() && !context.IsCountingOnly();
        if (found != nullptr && (found->TypeKey() != TypeKey() || found->m_count != m_count ||
                                 found->m_array != m_array))
        {
            context.Fail("an object id refers to an object of another kind or size");
            if (reading)
                *m_field = nullptr;
            return;
        }
        if (reading)
        {
            if (id == 0)
                *m_field = nullptr;
            else if (found != nullptr)
                *m_field = static_cast<T*>(found->m_resolved);
            else if (context.HasFailed() ||
                     !context.CheckRemaining(std::uint64_t(m_count) * SerializeTraits<T>::MIN_STREAM_BYTES,
                                             "an object's elements"))
                *m_field = nullptr;
            else
            {
                *m_field = SerializeTraits<T>::New(m_count, m_array);
                if (*m_field == nullptr)
                    context.Fail("out of memory for a read object");
                m_created = *m_field != nullptr;
            }
            // Known before the body, so a reference back to this object from inside it resolves too.
            m_resolved = *m_field;
        }
        if (id != 0 && found == nullptr && *m_field != nullptr)
        {
            T* object = *m_field;
            {
                Serializer handle(context);
                for (std::uint32_t i = 0; i < (m_array ? m_count : 1u); ++i)
                    SerializeTraits<T>::Body(handle, object[i]);
            }
            if constexpr (std::is_same_v<T, char>)
            {
                if (reading && m_text && (m_count == 0 || object[m_count - 1] != 0))
                    context.Fail("a text does not end with 0");
            }
            if (reading && !context.HasFailed())
            {
                T* kept = SerializeTraits<T>::Finish(context, object);
                if (kept != object)
                    m_created = false;  // Finish took the read copy over
                *m_field = kept;
            }
        }
        m_resolved = *m_field;
    }

private:
    T** m_field;
};

// An object reference: the field's object id as an 8-byte value (always transferred), the object itself at the
// next flush, once per object. count: the elements of an array (array set), else 1.
template <typename T>
void SerializeReference(SerializerContext& context, T** field, bool array = false, std::uint32_t count = 1)
{
    std::int64_t id = 0;
    if (!context.IsReading())
        id = static_cast<std::int64_t>(context.WriteIdOf(*field));
    const bool force = context.GetForceTransfer();
    context.SetForceTransfer(true);
    SerializeInt64(context, &id);
    context.SetForceTransfer(force);
    auto* node = new SerializationManager::NodeT<T>(field);
    node->m_array = array;
    node->m_count = array ? count : 1;
    context.AppendPendingEntry(static_cast<std::uint64_t>(id), node);
}
}
