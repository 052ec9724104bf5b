// Src/libs/QelRenderer/Scene/LinkAsset.cpp
#include "QelRenderer/Scene/LinkAsset.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>

#include "Common/DebugOutput.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Io/AssetHeader.h"
#include "QelRenderer/Io/IOSTreamBase.h"
#include "QelRenderer/Io/RenderThreadPoster.h"
#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Materials/MaterialLibrary.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferSerialization.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/ObjectFactory.h"
#include "QelRenderer/Scene/SceneWorkers.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace QelRenderer
{
// The fields of a Link body as the file holds them.
struct LinkImage
{
    // Signed as in the file, so a damaged file can hold a value below 0; SerializeLink rejects
    // that before the count is used as an array length.
    std::int32_t entryCount = 0;
    // Reading points this at a scratch array that lives as long as the context. Writing points it
    // at the Link's own draw entries, which are only borrowed.
    Node* entries = nullptr;
    std::uint8_t category = 0;
    std::uint8_t fileFlag = 0;
    // Head of a chain linked through next. When read, the nodes are scratch but their blobs are
    // handed over to pooled nodes by KeepRead.
    UserData* userData = nullptr;
};

// Read scene objects are scratch copies that go with the context; the pooled objects are made from them once
// the whole file has been read.
template <typename T> struct ScratchTraits : HeapSerializeAllocation<T>
{
    // Whoever keeps something from a read object must copy or take it while the context still
    // exists, which is why KeepRead runs inside the context's scope in LoadLinkAsset.
    static constexpr bool CONTEXT_OWNED = true;
    static T* Finish(SerializerContext&, T* object) { return object; }
};

template <> struct SerializeTraits<Node> : ScratchTraits<Node>
{
    // Offset, rotation, a name's length and id, two bytes and a reference.
    static constexpr std::uint32_t MIN_STREAM_BYTES = 50;
    static void Body(Serializer& handle, Node& object) { SceneObjectBodies::SerializeNode(handle, object); }
};

template <> struct SerializeTraits<DrawGeometry> : ScratchTraits<DrawGeometry>
{
    static constexpr std::uint32_t MIN_STREAM_BYTES = 1;
    static void Body(Serializer& handle, DrawGeometry& object)
    {
        SceneObjectBodies::SerializeDrawGeometry(handle, object);
    }
};

template <> struct SerializeTraits<Geometry> : ScratchTraits<Geometry>
{
    static constexpr std::uint32_t MIN_STREAM_BYTES = 1;
    static void Body(Serializer& handle, Geometry& object) { SceneObjectBodies::SerializeGeometry(handle, object); }
};

template <> struct SerializeTraits<UserData> : ScratchTraits<UserData>
{
    static constexpr std::uint32_t MIN_STREAM_BYTES = 1;
    // Nodes are only read one at a time, never as arrays.
    static void Delete(UserData* object, bool array)
    {
        // Frees only blobs that nobody took: KeepRead nulls the pointer of each scratch node whose
        // blob it moves to a pooled node, so a blob has one owner at a time.
        if (!array && object != nullptr)
            delete[] object->blob;
        ScratchTraits<UserData>::Delete(object, array);
    }
    static void Body(Serializer& handle, UserData& object) { SceneObjectBodies::SerializeUserData(handle, object); }
};

// A Geometry's stream array: each element a buffer reference.
template <> struct SerializeTraits<BufferReference*> : ScratchTraits<BufferReference*>
{
    static constexpr std::uint32_t MIN_STREAM_BYTES = 8;
    static void Body(Serializer& handle, BufferReference*& object) { SerializeReference(handle.Context(), &object); }
};

void SerializeModifierReference(SerializerContext& context, PropertyModifier** field);

// A Property's heap list of modifier entries: each a modifier reference, then a flush.
template <> struct SerializeTraits<Property::PropMod> : ScratchTraits<Property::PropMod>
{
    // The 64-bit id that SerializeModifierReference transfers is the least an entry can take up.
    static constexpr std::uint32_t MIN_STREAM_BYTES = 8;
    static void Body(Serializer& handle, Property::PropMod& object)
    {
        {
            Serializer entry(handle.Context());
            SerializeModifierReference(handle.Context(), &object.modifier);
        }
    }
};

namespace
{
// A modifier reached through a reference: its type id, then the class's own fields. Reading makes the object
// through the factory by that id before its fields are read; an id without class fails the read.
class ModifierNode final : public SerializationManager::Node
{
public:
    // The node keeps the field's address, not its value, and goes through it only when the pending
    // entry is served. The field must therefore stay where it is until then.
    explicit ModifierNode(PropertyModifier** field) : m_field(field)
    {
        m_elementSize = static_cast<std::int32_t>(sizeof(PropertyModifier));
    }

    const void* TypeKey() const override
    {
        // The address of this static is the identity, not its value: no other object shares it, so
        // comparing TypeKey results tells whether an id names a modifier before m_resolved is
        // cast.
        static const char key = 0;
        return &key;
    }
    // Read modifiers are not scratch: a kept Property may point at the same object after the
    // context is gone. KeepRead decides which of them stay and which are destroyed.
    bool ContextOwned() const override { return false; }
    void FreeCreated() override
    {
        // Only the node that made the modifier destroys it. A node that resolved its id to an
        // earlier one has m_created false, so a modifier shared by several fields is not destroyed
        // once per field.
        if (m_created && m_resolved != nullptr)
            ObjectFactory::Destroy(m_typeId, m_resolved, ObjectFactory::ONE);
        m_created = false;
        m_resolved = nullptr;
    }

    void Serialize(SerializerContext& context, IOSTreamBase&, std::uint64_t id, Node* found) override
    {
        // A counting-only pass does not count as reading here, so it makes no object and leaves
        // the field as it was.
        const bool reading = context.IsReading() && !context.IsCountingOnly();
        // An id already taken by another kind of object would make the cast of m_resolved below
        // wrong, so the field is cleared and the read fails instead.
        if (found != nullptr && found->TypeKey() != TypeKey())
        {
            context.Fail("an object id refers to an object of another kind or size");
            if (reading)
                *m_field = nullptr;
            return;
        }
        // Id 0 is the null reference. A known id shares the object read earlier: if two fields
        // both hold id 7, the first creates the modifier and the second receives the same pointer.
        if (reading && (id == 0 || found != nullptr))
            *m_field = found != nullptr ? static_cast<PropertyModifier*>(found->m_resolved) : nullptr;
        // No body follows a null or repeated id in either direction. Writing relies on this too:
        // the second reference to a modifier puts out its id alone, which is what reading expects.
        if (id == 0 || found != nullptr || (reading && context.HasFailed()))
        {
            if (reading && context.HasFailed() && found == nullptr)
                *m_field = nullptr;
            m_resolved = *m_field;
            return;
        }
        if (!reading && *m_field == nullptr)
            return;
        // The type id comes before the class's own fields because reading must know which class to
        // create before it can let that class read them.
        Serializer body(context);
        std::uint32_t typeId = reading ? 0u : (*m_field)->GetTypeId();
        SerializeUInt32(body, &typeId);
        if (reading)
        {
            *m_field = nullptr;
            // The field is already null at this point, so a failed type id leaves no stale pointer
            // behind.
            if (context.HasFailed())
                return;
            // Asked separately from the creation below so that an unknown class and a lack of
            // memory are reported as different failures.
            if (!ObjectFactory::HasCreator(typeId))
            {
                Common::DebugPrint(
                    "LoadLinkAsset: modifier type id 0x%08X has no class\n", static_cast<unsigned>(typeId));
                context.Fail("a modifier type id without class");
                return;
            }
            PropertyModifier* modifier = ObjectFactory::CreateModifier(typeId);
            if (modifier == nullptr)
            {
                context.Fail("out of memory for a read object");
                return;
            }
            *m_field = modifier;
            // Noted before the fields are read: if they fail, FreeCreated still finds the object
            // and destroys it under the type id it was made with.
            m_typeId = typeId;
            m_created = true;
            m_resolved = static_cast<void*>(modifier);
        }
        if (!(*m_field)->Serialize(body))
            context.Fail("a modifier's fields");
        m_resolved = static_cast<void*>(*m_field);
    }

private:
    PropertyModifier** m_field;
    std::uint32_t m_typeId = 0;
};

void SerializeVector3(SerializerContext& context, Math::LocalVector3& value)
{
    SerializeFloat(context, &value.x);
    SerializeFloat(context, &value.y);
    SerializeFloat(context, &value.z);
    context.FlushPendingObjects();
}

void SerializeQuaternion(SerializerContext& context, Math::Quaternion& value)
{
    SerializeFloat(context, &value.x);
    SerializeFloat(context, &value.y);
    SerializeFloat(context, &value.z);
    SerializeFloat(context, &value.w);
    context.FlushPendingObjects();
}

// A float as millionths in 8 bytes.
void SerializeFixed(SerializerContext& context, float& value)
{
    std::int64_t fixed = 0;
    // The added half makes the truncating cast round to nearest for values from 0 up. The float
    // nearest 0.7 gives about 699999.99; with the half it becomes 700000, without it 699999.
    if (!context.IsReading())
        fixed = static_cast<std::int64_t>(static_cast<double>(value) * 1000000.0 + 0.5);
    SerializeInt64(context, &fixed);
    // 700000 comes back as 0.7. The division is done in double and narrowed once at the end, so
    // the value is rounded to float precision only there.
    if (context.IsReading())
        value = static_cast<float>(static_cast<double>(fixed) / 1000000.0);
}

// Splits "name;defines" at the first ";" and asks the bucket's effect library (null text: no effect).
EffectCompiler* FindEffect(SerializerContext& context, const char* text, std::uint8_t option)
{
    if (text == nullptr)
        return nullptr;
    // Reached on reading only. The writers create their contexts without a bucket and never look
    // an effect up.
    if (context.GetBucket() == nullptr)
    {
        context.Fail("an effect without a bucket to find it in");
        return nullptr;
    }
    const std::string source(text);
    const std::size_t separator = source.find(';');
    // Only the first separator splits: "glow;A;B" gives the name "glow" and the defines "A;B".
    // Without a separator the position is npos, and substr then returns the whole text.
    const std::string name = source.substr(0, separator);
    const std::string defines = separator == std::string::npos ? std::string() : source.substr(separator + 1);
    // Missing and empty defines are passed on differently: "glow" hands over null, "glow;" an
    // empty string.
    return context.GetBucket()->GetEffect(
        name.c_str(), separator == std::string::npos ? nullptr : defines.c_str(), option != 0);
}

// The modifier list as read: the in-place entries, the heap array and the total must agree.
void AdoptModifierList(SerializerContext& context, Property::PropMod* inlineEntries,
    std::vector<Property::PropMod>& heap, std::int32_t& outTotal, const Property::PropMod* heapArray,
    std::int32_t heapCount, std::int32_t total)
{
    if (total < 0)
    {
        context.Fail("a modifier total below 0");
        return;
    }
    // A list lives either in place or on the heap, not in both. With a heap total every in-place
    // slot must be null, so the check starts at 0; with a total of 1 it starts at slot 1, the
    // first one past the list.
    const std::int32_t firstUnused = total > Property::INLINE_MODIFIERS ? 0 : total;
    for (std::int32_t i = firstUnused; i < Property::INLINE_MODIFIERS; ++i)
    {
        if (inlineEntries[i].modifier != nullptr)
        {
            context.Fail("an in-place modifier past the list's total");
            return;
        }
    }
    // The opposite case: a list that fits in place must not bring heap entries as well.
    if (total <= Property::INLINE_MODIFIERS && heapCount != 0)
    {
        context.Fail("a heap modifier list under an in-place total");
        return;
    }
    if (heapCount > 0 && heapArray == nullptr)
    {
        context.Fail("a heap modifier count without its array");
        return;
    }
    // Copies the entries, modifier pointers included, out of the scratch array, which goes with
    // the context. The pointers must already be resolved, so the caller flushes first.
    if (total > Property::INLINE_MODIFIERS)
        heap.assign(heapArray, heapArray + heapCount);
    // Set last, so a rejected list leaves the Property's total as it was.
    outTotal = total;
}
} // namespace

// Transfers the id now and queues the object behind it; the modifier's body is handled when the
// pending entries are flushed. The field must stay alive and in place until that flush, also when
// it is a local of the caller.
void SerializeModifierReference(SerializerContext& context, PropertyModifier** field)
{
    std::int64_t id = 0;
    if (!context.IsReading())
        id = static_cast<std::int64_t>(context.WriteIdOf(*field));
    // Forced transfer is switched on for the id alone. The caller's setting is put back before the
    // object is queued, so it also holds for whatever comes next.
    const bool force = context.GetForceTransfer();
    context.SetForceTransfer(true);
    SerializeInt64(context, &id);
    context.SetForceTransfer(force);
    context.AppendPendingEntry(static_cast<std::uint64_t>(id), new ModifierNode(field));
}

// One body serves both directions, so the order of calls and flushes here is the file's layout.
// Moving a field or a flush changes the format for reader and writer alike.
void SceneObjectBodies::SerializeLink(Serializer& handle, LinkImage& image)
{
    SerializerContext& context = handle.Context();
    const bool reading = context.IsReading();
    SerializeInt32(context, &image.entryCount);
    std::uint32_t count = 0;
    // On a negative count the length stays 0. Cast directly, -1 would ask for 4294967295 entries.
    if (reading && image.entryCount < 0)
        context.Fail("a draw-entry count below 0");
    else
        count = static_cast<std::uint32_t>(image.entryCount);
    SerializeReference(context, &image.entries, true, count);
    context.FlushPendingObjects();
    context.FlushPendingObjects();
    SerializeByte(context, &image.category);
    SerializeByte(context, &image.fileFlag);
    SerializeReference(context, &image.userData);
    context.FlushPendingObjects();
    // KeepRead indexes the array by entryCount without testing the pointer, so a positive count
    // with a null array has to fail here.
    if (reading && !context.HasFailed() && image.entryCount > 0 && image.entries == nullptr)
        context.Fail("draw entries without their array");
}

void SceneObjectBodies::SerializeNode(Serializer& handle, Node& node)
{
    SerializerContext& context = handle.Context();
    {
        Serializer entry(context);
        SerializeVector3(context, node.offset);
        SerializeQuaternion(context, node.rotation);
        // The name is copied into the bucket's strings once the file has been read.
        SerializeString(context, const_cast<char**>(&node.name), true);
        // The two flags travel as one byte each, not as the flag word. The other bits of the word
        // are not part of the file.
        std::uint8_t visible = (node.flags & Node::FLAG_VISIBLE) != 0 ? 1 : 0;
        std::uint8_t scaleRadius = (node.flags & Node::FLAG_SCALE_RADIUS) != 0 ? 1 : 0;
        SerializeByte(context, &visible);
        SerializeByte(context, &scaleRadius);
        // Replaces just the two bits that were transferred. Any byte other than 0 counts as set.
        if (context.IsReading())
            node.flags = (node.flags & ~(Node::FLAG_VISIBLE | Node::FLAG_SCALE_RADIUS)) |
                         (visible != 0 ? Node::FLAG_VISIBLE : 0u) | (scaleRadius != 0 ? Node::FLAG_SCALE_RADIUS : 0u);
        // Several nodes may refer to the same DrawGeometry. It is then read once, and KeepRead
        // makes one pooled copy for all of them.
        SerializeReference(context, &node.drawGeometry);
    }
    context.FlushPendingObjects();
}

void SceneObjectBodies::SerializeDrawGeometry(Serializer& handle, DrawGeometry& draw)
{
    SerializerContext& context = handle.Context();
    Serializer body(context);
    SerializeReference(context, &draw.m_geometry);
    SerializeProperty(body, draw.m_property);
    // The signed members pass through unsigned locals, and their order in this array is their
    // order in the file. They are copied back by the same index further down, so both places must
    // change together.
    std::uint32_t range[4] = {static_cast<std::uint32_t>(draw.m_minVertex),
        static_cast<std::uint32_t>(draw.m_vertexCount), static_cast<std::uint32_t>(draw.m_start),
        static_cast<std::uint32_t>(draw.m_primitiveCount)};
    for (std::uint32_t& value : range)
        SerializeUInt32(body, &value);
    SerializeFixed(context, draw.m_radiusOverride);
    if (context.IsReading())
    {
        draw.m_minVertex = static_cast<std::int32_t>(range[0]);
        draw.m_vertexCount = static_cast<std::int32_t>(range[1]);
        draw.m_start = static_cast<std::int32_t>(range[2]);
        draw.m_primitiveCount = static_cast<std::int32_t>(range[3]);
    }
}

void SceneObjectBodies::SerializeProperty(Serializer& handle, Property& property)
{
    SerializerContext& context = handle.Context();
    const bool reading = context.IsReading();
    SerializeUInt32(handle, &property.m_stepMask);
    std::uint8_t shared = property.m_shared ? 1 : 0;
    SerializeByte(context, &shared);
    if (reading)
        property.m_shared = shared != 0;

    // Fields written from locals live until the flushes below, all within this body.
    BufferReference* writtenBuffers[3] = {};
    // An unshared Property writes three null references, because the locals stay null. A shared
    // one writes its real buffers.
    for (std::int32_t i = 0; i < 3; ++i)
    {
        if (!reading && !property.m_shared)
            writtenBuffers[i] = property.m_buffers[i];
        SerializeReference(context, reading ? &property.m_buffers[i] : &writtenBuffers[i]);
    }

    // While writing, a list longer than the in-place room lies wholly on the heap. The in-place
    // references are then written as null, which is what AdoptModifierList demands when the file
    // is read back.
    const bool onHeap = property.m_total > Property::INLINE_MODIFIERS;
    PropertyModifier* writtenInline[Property::INLINE_MODIFIERS] = {};
    for (std::int32_t i = 0; i < Property::INLINE_MODIFIERS; ++i)
    {
        if (!reading && !onHeap && i < property.m_total)
            writtenInline[i] = property.m_inline[i].modifier;
        SerializeModifierReference(context, reading ? &property.m_inline[i].modifier : &writtenInline[i]);
        // Flushing inside the loop places each modifier's body straight after its own id, before
        // the next slot's id.
        context.FlushPendingObjects();
    }

    std::int32_t heapCount = !reading && onHeap ? static_cast<std::int32_t>(property.m_heap.size()) : 0;
    SerializeInt32(context, &heapCount);
    // When reading, this local starts null and is filled through its address by the flush below,
    // so it must not be used before that.
    Property::PropMod* heap = !reading && heapCount > 0 ? property.m_heap.data() : nullptr;
    std::uint32_t heapElements = 0;
    // As with the draw entries, a negative count must not be turned into a huge unsigned length.
    if (reading && heapCount < 0)
        context.Fail("a heap modifier count below 0");
    else
        heapElements = static_cast<std::uint32_t>(heapCount);
    SerializeReference(context, &heap, true, heapElements);
    context.FlushPendingObjects();
    std::int32_t total = property.m_total;
    SerializeInt32(context, &total);
    context.FlushPendingObjects();
    // Runs only after both flushes: by then the in-place modifiers, the heap array with its
    // entries, and the total have all arrived and can be checked against each other.
    if (reading && !context.HasFailed())
        AdoptModifierList(context, property.m_inline, property.m_heap, property.m_total, heap, heapCount, total);

    // The effect's source text: the effect's own, which lives as long as the effect.
    char* text = nullptr;
    std::uint8_t option = 0;
    // An effect with no source text is written like no effect at all, since the text is the only
    // thing by which a reader can find it again.
    if (!reading && property.m_effect != nullptr && !property.m_effect->GetSourceText().empty())
    {
        text = const_cast<char*>(property.m_effect->GetSourceText().c_str());
        option = property.m_effect->LeavesOutGlobalDefines() ? 1 : 0;
    }
    SerializeString(context, &text, true);
    SerializeByte(context, &option);
    context.FlushPendingObjects();
    // The text is looked up after the flush above has completed the string. A null text gives a
    // Property without effect, which is not a failure.
    if (reading && !context.HasFailed())
        property.m_effect = FindEffect(context, text, option);
    SerializeInt32(context, &property.m_materialKey);
    context.FlushPendingObjects();
}

void SceneObjectBodies::SerializeGeometry(Serializer& handle, Geometry& geometry)
{
    SerializerContext& context = handle.Context();
    const bool reading = context.IsReading();
    // Count and array go through locals while reading; the Geometry itself gets them only from
    // Init, after they have been checked.
    std::int32_t count = geometry.m_bufferCount;
    BufferReference** buffers = !reading && count > 0 ? geometry.m_buffers : nullptr;
    {
        // The scope matters: the array pointer is used right after it, so the references queued
        // inside have to be resolved by the time this Serializer closes.
        Serializer body(context);
        SerializeInt32(context, &geometry.m_primitiveType);
        SerializeInt32(context, &count);
        std::uint32_t elements = 0;
        if (reading && count < 0)
            context.Fail("a buffer count below 0");
        else
            elements = static_cast<std::uint32_t>(count);
        SerializeReference(context, &buffers, true, elements);
        SerializeFixed(context, geometry.m_radius);
    }
    // Only a real, successful read sets the Geometry up. Writing and counting leave it alone, and
    // after a failure the array may be incomplete.
    if (!reading || context.IsCountingOnly() || context.HasFailed())
        return;
    // A Geometry without buffers is allowed; a count that promises buffers and brings none is not.
    if (count > 0 && buffers == nullptr)
    {
        context.Fail("buffers without their array");
        return;
    }
    // Init copies the stream array and notes the indexed, skinned and instanced streams.
    if (!geometry.Init(GeometryDesc{geometry.m_primitiveType, count, buffers}))
        context.Fail("out of memory for a geometry's buffers");
}

void SceneObjectBodies::SerializeUserData(Serializer& handle, UserData& node)
{
    SerializerContext& context = handle.Context();
    const bool reading = context.IsReading() && !context.IsCountingOnly();
    Serializer body(context);
    // When writing, a node without a blob records size 0 whatever its size field says, so the size
    // in the file matches the bytes that follow.
    std::uint32_t size = reading || node.blob != nullptr ? node.size : 0;
    SerializeUInt32(body, &size);
    SerializeByte(context, &node.kind);
    if (reading)
    {
        // Cleared before anything can fail, so that a node whose read breaks off holds no pointer
        // its Delete would take for a blob.
        node.size = 0;
        node.blob = nullptr;
        // The remaining length is checked before memory is asked for, so a damaged size is turned
        // down without a large allocation.
        if (size > 0 && !context.HasFailed() && context.CheckRemaining(size, "a user-data blob"))
        {
            // The size is set only once the memory exists, which keeps size and blob in agreement
            // for the transfer below.
            node.blob = new (std::nothrow) std::uint8_t[size];
            if (node.blob == nullptr)
                context.Fail("out of memory for a user-data blob");
            else
                node.size = size;
        }
    }
    // Serves both directions: reading fills the new blob, writing sends the existing one. The blob
    // begins with its own byte-order marker, so its words are interpreted later, by GetUserData.
    if (node.blob != nullptr)
        context.Transfer(node.blob, node.size); // raw bytes, never swapped
    SerializeReference(context, &node.next);
}

Property& SceneObjectBodies::ReadProperty(DrawGeometry& draw)
{
    return draw.m_property;
}

void SceneObjectBodies::MoveRange(const DrawGeometry& read, DrawGeometry& target, Geometry* geometry)
{
    // Init takes only the start and the primitive count of the range; the first vertex, the vertex
    // count and the radius override are set after it. The geometry passed in is the pooled one,
    // not the one the read object points to.
    target.Init(geometry, nullptr, nullptr, read.m_start, read.m_primitiveCount, true);
    target.m_minVertex = read.m_minVertex;
    target.m_vertexCount = read.m_vertexCount;
    target.m_radiusOverride = read.m_radiusOverride;
}

namespace
{
// Holds the buffer data a read posts until the whole file is known to be good.
class DeferredBufferPoster final : public BufferPoster
{
public:
    // Whatever was neither forwarded nor discarded is freed here, so no way out of a load leaks a
    // record.
    ~DeferredBufferPoster() override { Discard(); }

    bool PostUpdateBuffer(BufferUpdate* update, bool ready, QueryBase*) override
    {
        // Returning true means the record now belongs to this object, which must forward it or
        // free it exactly once. The query is not kept, and Forward passes null for it.
        m_updates.push_back({update, ready});
        return true;
    }
    bool PostUpdateBufferStatus(BufferReference*, std::uint32_t) override { return false; }
    bool RetrieveDeviceData(BufferUpdate*) override { return false; }

    // Hands every held record of a buffer referenced beyond the reader's own holds to target (freed without one).
    void Forward(BufferPoster* target, std::int32_t readerHolds)
    {
        for (const Held& held : m_updates)
        {
            // With one hold by the reader, a buffer at count 1 is used by nothing kept and its
            // data is freed; at count 2 or more it is sent on. The count is read through the
            // record, so the buffer must still be alive: Forward has to run before the reader
            // drops its holds.
            if (target != nullptr && held.update->buffer != nullptr &&
                held.update->buffer->GetReferences() > readerHolds)
                target->PostUpdateBuffer(held.update, held.ready, nullptr);
            else
                FreeBufferUpdate(held.update);
        }
        // Every record has changed hands or been freed by now; without this the destructor would
        // free them again.
        m_updates.clear();
    }
    void Discard()
    {
        for (const Held& held : m_updates)
            FreeBufferUpdate(held.update);
        m_updates.clear();
    }

private:
    struct Held
    {
        BufferUpdate* update;
        bool ready;
    };
    std::vector<Held> m_updates;
};

// A whole file in memory, read from a span or written into a vector.
class ByteVectorStream final : public IOSTreamBase
{
public:
    // Keeps a view, not a copy: the caller's bytes must outlive the stream.
    explicit ByteVectorStream(std::span<const std::uint8_t> bytes) : m_read(bytes), m_reading(true) {}
    explicit ByteVectorStream(std::vector<std::uint8_t>& out) : m_written(&out), m_reading(false) {}

    bool OpenRead(const char*) override { return false; }
    bool OpenWrite(const char*) override { return false; }
    bool Close() override { return true; }
    bool Rewind() override
    {
        m_position = 0;
        return true;
    }
    bool IsReading() const override { return m_reading; }
    std::int32_t Read(void* buffer, std::int32_t count) override
    {
        if (!m_reading || count <= 0)
            return 0;
        // Gives what is left when less than count remains: at position 8 of 10 bytes, a request
        // for 4 returns 2. The position never passes the end, since Read adds only what it copied
        // and Skip refuses to overrun, so the subtraction cannot wrap.
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), m_read.size() - m_position);
        if (n > 0)
            std::memcpy(buffer, m_read.data() + m_position, n);
        m_position += n;
        return static_cast<std::int32_t>(n);
    }
    std::int32_t Write(const void* buffer, std::int32_t count) override
    {
        if (m_reading || count < 0)
            return 0;
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        m_written->insert(m_written->end(), bytes, bytes + count);
        m_position += static_cast<std::size_t>(count);
        return count;
    }
    bool Skip(std::int32_t count) override
    {
        // All or nothing, unlike Read: a skip past the end fails and leaves the position where it
        // was.
        if (!m_reading || count < 0 || static_cast<std::size_t>(count) > m_read.size() - m_position)
            return false;
        m_position += static_cast<std::size_t>(count);
        return true;
    }
    // The cast holds for reading because the span overload of LoadLinkAsset turns away more than
    // 0x7FFFFFFF bytes.
    std::int32_t GetSize() override { return static_cast<std::int32_t>(m_reading ? m_read.size() : m_written->size()); }
    std::uint64_t GetPosition() const override { return m_position; }

private:
    std::span<const std::uint8_t> m_read;
    std::vector<std::uint8_t>* m_written = nullptr;
    std::size_t m_position = 0;
    bool m_reading;
};

// Returns false for null as well as for a repeat, so a caller may use the object whenever the
// result is true. The list keeps the order of first appearance; the set only answers whether an
// object was seen.
template <typename T> bool AddUnique(std::vector<T*>& list, std::set<const T*>& seen, T* object)
{
    if (object == nullptr || !seen.insert(object).second)
        return false;
    list.push_back(object);
    return true;
}

void CollectModifiers(
    const Property& property, std::vector<PropertyModifier*>& list, std::set<const PropertyModifier*>& seen)
{
    const std::int32_t count = property.GetModifierCount();
    for (std::int32_t i = 0; i < count; ++i)
        AddUnique(list, seen, property.GetEntry(i).modifier);
}

// The kept Property of a read DrawGeometry: the read one's shareable part, references taken, the material
// attached, its buffers built.
void BuildProperty(Bucket& bucket, const Property& read, Property& target)
{
    // Brings the pointers over without taking references for them. The loops below add those
    // references, one per slot that is not null.
    target.CopyShareable(read, read.IsShared());
    for (std::int32_t i = 0; i < 3; ++i)
    {
        if (target.GetBuffer(i) != nullptr)
            target.GetBuffer(i)->AddRef();
    }
    const std::int32_t count = target.GetModifierCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        Property::PropMod& entry = target.GetEntry(i);
        PropertyModifier* modifier = entry.modifier;
        if (modifier == nullptr)
            continue;
        // Modifiers that are not counted take no reference; KeepRead later hands them to the
        // bucket instead.
        if (!modifier->IsNotCounted())
            modifier->AddRef();
        // These three marks are not in the file. They are worked out from the modifier itself, so
        // they must be set again whenever an entry gets its modifier.
        entry.usesTextures = modifier->GetTextureCount() != 0 ? 1 : 0;
        entry.writesParameters = modifier->WritesParameters() ? 1 : 0;
        entry.dynamic = modifier->GetChangeStamp(2) != modifier->GetChangeStamp(1) ? 1 : 0;
    }
    EffectCompiler* effect = target.GetEffect();
    RenderThread* owner = bucket.GetOwner();
    const std::int32_t materialKey = target.GetMaterialKey();
    // A material key of -1 means that no material is attached.
    if (effect != nullptr && owner != nullptr && materialKey != -1)
    {
        MaterialLibrary* library = owner->GetMaterialLibrary();
        // Key 0 stands for the effect's own key; any other value names the material directly.
        const std::uint32_t key = materialKey == 0 ? effect->GetKey() : static_cast<std::uint32_t>(materialKey);
        // If no group takes the key, a second attempt uses the hash of the effect's bare name: for
        // the source "glow;SHADOWS" that is the hash of "glow".
        if (library != nullptr && !library->AttachGroup(key, &target))
        {
            const std::string& source = effect->GetSourceText();
            library->AttachGroup(NameHash(source.substr(0, source.find(';')).c_str()), &target);
        }
    }
    target.ResetStamps();
    target.SetStateKey(Property::NO_STATE_KEY);
    // Comes last because it may replace and release a buffer, which needs the references taken
    // above to be in place already.
    target.BuildParameterBuffers(bucket);
}

// Turns the read graph into pooled objects and gives them to the Link. False (the context failed) when the
// user-data chain loops or a pool cannot grow; the Link is then untouched.
bool KeepRead(Bucket& bucket, Link& link, const LinkImage& image, SerializerContext& context,
    DeferredBufferPoster& deferred, BufferPoster* target)
{
    std::vector<UserData*> chain;
    std::set<const UserData*> seenNodes;
    // The node is never null inside the loop, so a refusal by AddUnique can only mean a repeat. A
    // chain A, B, A stops at the second A instead of running forever.
    for (UserData* node = image.userData; node != nullptr; node = node->next)
    {
        if (!AddUnique(chain, seenNodes, node))
        {
            context.Fail("a user-data chain that comes back to a node");
            return false;
        }
    }
    std::vector<DrawGeometry*> draws;
    std::set<const DrawGeometry*> seenDraws;
    std::vector<Geometry*> geometries;
    std::set<const Geometry*> seenGeometries;
    for (std::int32_t i = 0; i < image.entryCount; ++i)
    {
        DrawGeometry* draw = image.entries[i].drawGeometry;
        // Guards the dereference in the next line: a null draw is refused here. Draws and
        // geometries used by several entries are listed once, so each gets a single pooled copy
        // and the sharing survives.
        if (AddUnique(draws, seenDraws, draw))
            AddUnique(geometries, seenGeometries, draw->GetGeometry());
    }

    // Every pooled object first: a pool that cannot grow fails the read before anything is kept.
    std::map<const Geometry*, Geometry*> keptGeometries;
    for (Geometry* read : geometries)
    {
        Geometry* kept = bucket.NewGeometry();
        if (kept == nullptr)
        {
            context.Fail("the geometry pool cannot grow");
            return false;
        }
        keptGeometries[read] = kept;
    }
    std::map<const DrawGeometry*, DrawGeometry*> keptDraws;
    for (DrawGeometry* read : draws)
    {
        DrawGeometry* kept = bucket.NewDrawGeometry();
        if (kept == nullptr)
        {
            context.Fail("the draw-geometry pool cannot grow");
            return false;
        }
        keptDraws[read] = kept;
    }
    std::vector<UserData*> keptChain;
    for (std::size_t i = 0; i < chain.size(); ++i)
    {
        UserData* kept = bucket.NewUserData();
        if (kept == nullptr)
        {
            context.Fail("the user-data pool cannot grow");
            return false;
        }
        keptChain.push_back(kept);
    }

    // Every buffer the file made, held until the sweep below: building a kept Property's parameter buffers
    // releases a buffer of an unshared read Property that it replaces, which would otherwise go back to the pool
    // while this list still names it.
    std::vector<BufferReference*> buffers;
    std::set<const BufferReference*> seenBuffers;
    for (Geometry* read : geometries)
    {
        for (std::int32_t i = 0; i < read->GetBufferCount(); ++i)
            AddUnique(buffers, seenBuffers, read->GetBuffer(i));
    }
    for (DrawGeometry* read : draws)
    {
        for (std::int32_t i = 0; i < 3; ++i)
            AddUnique(buffers, seenBuffers, SceneObjectBodies::ReadProperty(*read).GetBuffer(i));
    }
    // Exactly one hold per buffer, however often it is referenced, because the list has no
    // duplicates. The 1 given to Forward and the comparison with 1 in the last sweep both depend
    // on that.
    for (BufferReference* buffer : buffers)
        buffer->AddRef();
    for (Geometry* read : geometries)
    {
        Geometry* kept = keptGeometries[read];
        std::vector<BufferReference*> streams;
        for (std::int32_t i = 0; i < read->GetBufferCount(); ++i)
            streams.push_back(read->GetBuffer(i));
        // Takes the stream pointers but no references; the loop below adds one per stream, so a
        // buffer used by two streams is counted twice.
        kept->Init(GeometryDesc{read->GetPrimitiveType(), read->GetBufferCount(), streams.data()});
        kept->SetRadius(read->GetRadius());
        for (std::int32_t i = 0; i < kept->GetBufferCount(); ++i)
        {
            if (kept->GetBuffer(i) != nullptr)
                kept->GetBuffer(i)->AddRef();
        }
    }
    std::vector<PropertyModifier*> modifiers;
    std::set<const PropertyModifier*> seenModifiers;
    RenderThread* owner = bucket.GetOwner();
    for (DrawGeometry* read : draws)
    {
        DrawGeometry* kept = keptDraws[read];
        const Property& readProperty = SceneObjectBodies::ReadProperty(*read);
        // Gathers the modifiers as the file had them. The sweep after this loop needs that list to
        // find those that no kept Property took a reference to.
        CollectModifiers(readProperty, modifiers, seenModifiers);
        // A draw without geometry stays without one. The test also keeps a null key out of the
        // map, where the lookup would insert it.
        Geometry* geometry = read->GetGeometry() != nullptr ? keptGeometries[read->GetGeometry()] : nullptr;
        SceneObjectBodies::MoveRange(*read, *kept, geometry);
        BuildProperty(bucket, readProperty, kept->GetProperty());
        if (owner != nullptr)
        {
            // The textures-ready bit is computed again on the render thread, once now and once after the
            // work queued on the three threads before has passed. The draw lies in the bucket's pool: both
            // items hold the bucket, which a level's unload may otherwise delete while they are on their way.
            owner->PostSetTexturesReadyCache(&kept->GetProperty(), false, &bucket);
            owner->PostDelayRenderWork(new SetAreTexturesReadyCacheWorker(&kept->GetProperty(), false, &bucket), 1);
        }
    }
    // What the file made but nothing kept goes now.
    for (PropertyModifier* modifier : modifiers)
    {
        // A modifier with references is held by a kept Property and stays. At 0 it is either
        // uncounted, and the bucket takes charge of it, or unused, and it is destroyed.
        if (modifier->GetReferences() != 0)
            continue;
        if (modifier->IsNotCounted())
            bucket.KeepModifier(modifier);
        else
            ObjectFactory::Destroy(modifier->GetTypeId(), modifier, ObjectFactory::ONE);
    }
    // Must stand between building the kept objects and dropping the holds: earlier, the counts
    // would not yet show what is used; later, records could name buffers already given back.
    deferred.Forward(target, 1);
    // Dropping the hold: what nothing kept goes back to the pool without reaching the device.
    for (BufferReference* buffer : buffers)
    {
        // At count 1 the reader's hold is the last, so the buffer goes back directly. Otherwise
        // the kept objects hold it and only the reader's reference is dropped.
        if (buffer->GetReferences() == 1)
            FreeBufferReference(buffer);
        else
            buffer->Release();
    }

    for (std::size_t i = 0; i < chain.size(); ++i)
    {
        // The blob changes owner rather than being copied. Clearing the scratch node's pointer
        // afterwards keeps its Delete from freeing bytes the pooled node now uses.
        keptChain[i]->size = chain[i]->size;
        keptChain[i]->kind = chain[i]->kind;
        keptChain[i]->blob = chain[i]->blob;
        keptChain[i]->next = i + 1 < chain.size() ? keptChain[i + 1] : nullptr;
        chain[i]->blob = nullptr;
        chain[i]->size = 0;
    }

    // Nothing below can fail any more, which is how a failed read leaves the Link untouched. New
    // steps that may fail belong above this point.
    LOctreeRoot* octree = link.GetOctree();
    if (octree != nullptr)
        octree->Lock();
    // The file's draw entries replace the ones the Link had, while its user data further down is
    // added to what is there.
    link.ClearDrawEntries();
    for (std::int32_t i = 0; i < image.entryCount; ++i)
    {
        Node entry = image.entries[i];
        // The read name is scratch like the node that carries it, so the entry gets a copy in the
        // bucket's strings.
        entry.name = entry.name != nullptr ? bucket.CopyString(entry.name) : nullptr;
        entry.drawGeometry = entry.drawGeometry != nullptr ? keptDraws[entry.drawGeometry] : nullptr;
        link.AddDrawEntry(entry);
    }
    if (!keptChain.empty())
    {
        // New nodes go behind the existing ones; walking to the last node keeps the earlier chain
        // and its order. SetUserDataList is needed only when the Link had none.
        UserData* last = link.GetUserDataList();
        if (last == nullptr)
            link.SetUserDataList(keptChain.front());
        else
        {
            while (last->next != nullptr)
                last = last->next;
            last->next = keptChain.front();
        }
    }
    // Category and file flag change in one atomic step and other bits stay: category 5 with the
    // flag set gives 0x105 within the mask.
    link.ReplaceFlags(
        Link::CATEGORY_MASK | Link::FLAG_FILE, image.category | (image.fileFlag != 0 ? Link::FLAG_FILE : 0u));
    // Clearing FLAG_NOT_LOADED comes after the entries and user data are in place, because
    // IsLoaded can be asked without the lock. The same step marks user data as pending and the
    // bounds as changed.
    link.ReplaceFlags(Link::FLAG_NOT_LOADED | Link::FLAG_USER_DATA_PENDING | Link::FLAG_BOUNDS_CHANGED,
        Link::FLAG_USER_DATA_PENDING | Link::FLAG_BOUNDS_CHANGED);
    link.UpdatePlacement();
    if (octree != nullptr)
        octree->Unlock();
    // Called after the lock is released. Kind 1 leaves the pending bit set, so the nodes of kind 0
    // can still be handed out on a later visit; this holds without a visitor too.
    if (!link.HasFlags(Link::FLAG_NO_PLACEMENT))
        link.VisitUserData(owner != nullptr ? owner->GetUserDataVisitor() : nullptr, 1);
    return true;
}
} // namespace

bool LoadLinkAsset(Bucket& bucket, Link& link, IOSTreamBase& stream, BufferPoster* poster)
{
    AssetHeader header;
    header.expectedTypeId = GetTypeId(TypeIdClass::Link);
    {
        // The header gets its own context with swapping off, because the byte order of the body is
        // known only once the header has been read.
        SerializerContext context(&stream, &bucket, 0);
        {
            Serializer handle(context);
            AssetHeader::ReadAndCheck(handle, header);
        }
    }
    bool loaded = false;
    if (header.valid)
    {
        RenderThread* owner = bucket.GetOwner();
        std::unique_ptr<RenderThreadPoster> ownerPoster;
        // Without a poster from the caller, buffer data goes to the bucket's owner. With neither,
        // Forward has no target and frees the records.
        if (poster == nullptr && owner != nullptr)
        {
            ownerPoster = std::make_unique<RenderThreadPoster>(*owner);
            poster = ownerPoster.get();
        }
        // Declared before the context and therefore destroyed after it, so the poster the context
        // points to exists for the context's whole life.
        DeferredBufferPoster deferred;
        SerializerContext context(&stream, &bucket, header.GetByteSwap());
        context.SetPoster(&deferred);
        LinkImage image;
        {
            // The Serializer is closed before the failure state is asked for, so that objects
            // still pending at its end are covered by the check.
            Serializer handle(context);
            SceneObjectBodies::SerializeLink(handle, image);
        }
        // KeepRead runs while the context lives, since everything it copies from is scratch owned
        // by it. After a failed read it is not called at all.
        loaded = !context.HasFailed() && KeepRead(bucket, link, image, context, deferred, poster);
        // Frees the records now, while the context and the objects it read still exist, instead of
        // leaving it to the destructor.
        if (!loaded)
            deferred.Discard();
    }
    // Runs on success, on a bad header and on a failed body alike, so the caller gets the stream
    // back closed in every case.
    stream.Close();
    stream.FreeBlock();
    return loaded;
}

bool AssetTraits<Link>::Read(Link& link, IOSTreamBase& stream, Bucket* bucket)
{
    if (bucket == nullptr)
    {
        Common::DebugPrint(
            "LoadLinkAsset: \"%s\" has no bucket to load into\n", link.GetName() != nullptr ? link.GetName() : "");
        return false;
    }
    return LoadLinkAsset(*bucket, link, stream);
}

bool LoadLinkAsset(Bucket& bucket, Link& link, std::span<const std::uint8_t> bytes, BufferPoster* poster)
{
    // The stream interface counts in signed 32-bit values, and this is the largest one; a longer
    // span could not be described by GetSize.
    if (bytes.size() > 0x7FFFFFFFu)
    {
        Common::DebugPrint("LoadLinkAsset: %zu bytes are more than a cooked file holds\n", bytes.size());
        return false;
    }
    ByteVectorStream stream(bytes);
    return LoadLinkAsset(bucket, link, stream, poster);
}

bool WriteLinkAsset(const Link& link, std::int32_t byteSwap, BufferPoster* poster, std::vector<std::uint8_t>& outBytes)
{
    // Earlier content is dropped first. After a failure the vector may hold part of a file, so
    // only the return value tells whether the bytes can be used.
    outBytes.clear();
    ByteVectorStream stream(outBytes);
    return WriteLinkAsset(link, stream, byteSwap, poster);
}

bool WriteLinkAsset(const Link& link, IOSTreamBase& stream, std::int32_t byteSwap, BufferPoster* poster)
{
    AssetHeader header;
    header.record[6] = byteSwap != 0 ? 1 : 0;
    header.typeId = GetTypeId(TypeIdClass::Link);
    bool written = false;
    {
        // The header is written without swapping, even for a swapped body, matching the way
        // LoadLinkAsset reads it. ReadAndCheck handles both directions; the stream decides which.
        SerializerContext context(&stream, nullptr, 0);
        {
            Serializer handle(context);
            AssetHeader::ReadAndCheck(handle, header);
        }
        written = !context.HasFailed();
    }
    if (written)
    {
        SerializerContext context(&stream, nullptr, byteSwap != 0 ? 1 : 0);
        context.SetPoster(poster);
        // No lock is taken here. The draw list belongs under the octree lock, so the caller must
        // keep the Link from changing during the write.
        const LinkTransform& head = link.GetHead();
        LinkImage image;
        image.entryCount = static_cast<std::int32_t>(head.drawEntries.size());
        // The const_cast is needed because one body serves reading and writing. On writing, the
        // Node and DrawGeometry bodies assign nothing back to the objects.
        image.entries = head.drawEntries.empty() ? nullptr : const_cast<Node*>(head.drawEntries.data());
        image.category = static_cast<std::uint8_t>(link.GetFlags() & Link::CATEGORY_MASK);
        image.fileFlag = link.HasFlags(Link::FLAG_FILE) ? 1 : 0;
        image.userData = link.GetUserDataList();
        {
            Serializer handle(context);
            SceneObjectBodies::SerializeLink(handle, image);
        }
        written = !context.HasFailed();
    }
    if (!written)
        Common::DebugPrint(
            "WriteLinkAsset: \"%s\" could not be written\n", link.GetName() != nullptr ? link.GetName() : "");
    return written;
}

void BufferDataStore::SetData(const BufferReference* buffer, const void* bytes, std::size_t size)
{
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    m_data[buffer].assign(first, first + size);
}

const std::vector<std::uint8_t>* BufferDataStore::GetData(const BufferReference* buffer) const
{
    const auto found = m_data.find(buffer);
    // Points at the store's own bytes, not a copy: setting or updating this buffer's data can
    // change or move them.
    return found != m_data.end() ? &found->second : nullptr;
}

bool BufferDataStore::PostUpdateBuffer(BufferUpdate* update, bool, QueryBase*)
{
    if (update == nullptr)
        return false;
    // An update may cover part of a buffer. With nothing stored yet, offset 16 and size 8 grow the
    // data to 24 bytes, the first 16 being 0; data that is already longer keeps its length and its
    // other bytes.
    if (update->offset >= 0 && update->size > 0 && update->data != nullptr)
    {
        std::vector<std::uint8_t>& data = m_data[update->buffer];
        const std::size_t end = static_cast<std::size_t>(update->offset) + static_cast<std::size_t>(update->size);
        if (data.size() < end)
            data.resize(end);
        std::memcpy(data.data() + update->offset, update->data, static_cast<std::size_t>(update->size));
    }
    // The store owns any record that is not null, so it is freed even when its range or data was
    // unusable and nothing was copied.
    FreeBufferUpdate(update);
    return true;
}

bool BufferDataStore::PostUpdateBufferStatus(BufferReference* buffer, std::uint32_t state)
{
    if (buffer == nullptr)
        return false;
    buffer->m_state = state | BufferReference::STATE_UPDATED;
    return true;
}

bool BufferDataStore::RetrieveDeviceData(BufferUpdate* update)
{
    const std::vector<std::uint8_t>* data = update != nullptr ? GetData(update->buffer) : nullptr;
    // Only a request for the whole buffer is served: the sizes must be equal, so the copy below
    // fills the caller's memory exactly.
    if (data == nullptr || data->size() != static_cast<std::size_t>(update->size))
        return false;
    std::memcpy(update->data, data->data(), data->size());
    return true;
}
} // namespace QelRenderer
