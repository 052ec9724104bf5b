/*
 * Moves values, texts and linked objects between memory and a byte stream, with one set of
 * functions for both directions. Plain values go to SerializerContext::Transfer, which reads,
 * writes or skips them. Texts go in two steps: length and id are transferred and a node is queued,
 * then FlushPendingObjects lets the node transfer its content and resolves repeats through m_done.
 * The first error sets m_failed, and from then on reads give zeros.
 */
#include "QelRenderer/Io/Serializer.h"

#include <atomic>
#include <cstring>

#include "Common/DebugOutput.h"
#include "QelRenderer/Core/NameHash.h"

namespace QelRenderer
{
namespace
{
// Indexed by TypeIdClass, so the order must follow the enum; the assertion below checks only the
// number of names. The ids are hashes of these exact strings, so a changed spelling changes the
// id.
const char* const TYPE_ID_NAMES[] = {
    "QelRenderer::Link",         "QelRenderer::CMographActor",   "QelRenderer::Material",
    "QelRenderer::AbstractMaterial", "QelRenderer::Texture",     "QelRenderer::TextureHolder",
    "QelRenderer::EffectCompiler", "QelRenderer::Camera",         "QelRenderer::Transformer",
    "QelRenderer::Hierarchy",    "QelRenderer::Clipmap",         "QelRenderer::ParticleSystem",
    "QelRenderer::ParticleSystemLayout", "QelRenderer::TimeModifier", "QelRenderer::UserInstanced",
    "QelRenderer::LineDrawer",   "QelRenderer::SoundIOStream",
};
static_assert(std::size(TYPE_ID_NAMES) == static_cast<std::size_t>(TypeIdClass::Count));

// A valid id is never 0 (no class name hashes to it), so 0 marks "not computed yet".
std::atomic<std::uint32_t> g_typeIds[static_cast<std::size_t>(TypeIdClass::Count)] = {};

// Works on the bytes, so float is handled like the integers: 0x01020304 becomes 0x04030201.
template <typename T>
T Reversed(T value)
{
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (std::size_t i = 0; i < sizeof(T) / 2; ++i)
        std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

// Values are little-endian on the stream; the host is too (x86_64), so only the file's swap flag reverses.
template <typename T>
void TransferSwapped(SerializerContext& context, T* value)
{
    if (context.IsCountingOnly())
    {
        context.Transfer(nullptr, sizeof(T));
        return;
    }
    if (context.IsReading())
    {
        context.Transfer(value, sizeof(T));
        if (context.GetByteSwap() != 0)
            *value = Reversed(*value);
        return;
    }
    T onStream = context.GetByteSwap() != 0 ? Reversed(*value) : *value;
    context.Transfer(&onStream, sizeof(T));
}
}

std::uint32_t GetTypeId(TypeIdClass typeClass)
{
    const auto index = static_cast<std::size_t>(typeClass);
    if (index >= std::size(TYPE_ID_NAMES))
        return 0;
    // Threads that meet a 0 together compute the same hash and store the same value, so relaxed
    // order is enough.
    std::uint32_t id = g_typeIds[index].load(std::memory_order_relaxed);
    if (id == 0)
    {
        id = NameHash(TYPE_ID_NAMES[index]);
        g_typeIds[index].store(id, std::memory_order_relaxed);
    }
    return id;
}

const char* GetTypeIdName(TypeIdClass typeClass)
{
    const auto index = static_cast<std::size_t>(typeClass);
    return index < std::size(TYPE_ID_NAMES) ? TYPE_ID_NAMES[index] : "";
}

SerializerContext::SerializerContext(IOSTreamBase* stream, Bucket* bucket, std::int32_t byteSwap)
    : m_bucket(bucket), m_stream(stream), m_byteSwap(byteSwap)
{
    m_pending.reserve(8);
}

// Nodes still pending were not flushed and are only deleted. Those in m_done first free what they
// created if the context owns it or the run failed.
SerializerContext::~SerializerContext()
{
    for (const Pending& entry : m_pending)
        delete entry.node;
    for (const auto& pair : m_done.Pairs())
    {
        if (m_failed || pair.value->ContextOwned())
            pair.value->FreeCreated();
        delete pair.value;
    }
}

void SerializerContext::Fail(const char* cause)
{
    if (!m_failed)
        Common::DebugPrint("Serializer: %s at byte %llu\n", cause,
                           static_cast<unsigned long long>(m_stream->GetPosition()));
    m_failed = true;
}

void SerializerContext::Transfer(void* bytes, std::uint32_t size)
{
    if (size == 0)
        return;
    if (IsCountingOnly())
    {
        if (!m_stream->Skip(static_cast<std::int32_t>(size)))
            Fail("a skip failed");
        return;
    }
    if (IsReading())
    {
        // The result must equal size, so the stream has to return byte counts as IOSTreamMemory
        // does. After a failure the stream is left alone and the value zeroed, so a count read
        // then comes out as 0.
        if (m_failed || m_stream->Read(bytes, static_cast<std::int32_t>(size)) != static_cast<std::int32_t>(size))
        {
            std::memset(bytes, 0, size);
            Fail("the stream ends inside a value");
        }
        return;
    }
    if (m_stream->Write(bytes, static_cast<std::int32_t>(size)) != static_cast<std::int32_t>(size))
        Fail("a write failed");
}

bool SerializerContext::CheckRemaining(std::uint64_t bytes, const char* what)
{
    if (!IsReading() || IsCountingOnly())
        return true;
    const std::uint64_t size = static_cast<std::uint64_t>(std::max<std::int32_t>(m_stream->GetSize(), 0));
    const std::uint64_t position = m_stream->GetPosition();
    // A position past the size gives 0 instead of wrapping round. With 5000 bytes and position
    // 4990, 10 are left and a need of 12 fails.
    const std::uint64_t left = position < size ? size - position : 0;
    if (bytes <= left)
        return true;
    Common::DebugPrint("Serializer: %s need %llu bytes, %llu are left\n", what,
                       static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(left));
    Fail("a count passes the stream's end");
    return false;
}

void SerializerContext::AppendPendingEntry(std::uint64_t id, SerializationManager::Node* node)
{
    m_pending.push_back(Pending{id, node});
}

std::uint64_t SerializerContext::WriteIdOf(const void* object)
{
    if (object == nullptr)
        return 0;
    // emplace keeps an existing entry, so an object met again gets its first id, and the counter
    // moves on only for a new one.
    auto [it, added] = m_writeIds.emplace(object, m_nextWriteId);
    if (added)
        ++m_nextWriteId;
    return it->second;
}

void SerializerContext::FlushPendingObjects()
{
    if (m_pending.empty())
        return;
    if (m_flushDepth >= MAX_FLUSH_DEPTH)
    {
        Fail("objects nest too deep");
        for (const Pending& entry : m_pending)
        {
            if (IsReading() && !IsCountingOnly())
                entry.node->Serialize(*this, *m_stream, 0, nullptr);  // the field becomes null
            delete entry.node;
        }
        m_pending.clear();
        return;
    }
    ++m_flushDepth;
    while (!m_pending.empty())
    {
        // Serialize may queue more nodes or flush again, so the batch is taken out of m_pending
        // first; the loop goes on until no new ones appear.
        std::vector<Pending> batch;
        batch.swap(m_pending);
        m_pending.reserve(8);
        for (const Pending& entry : batch)
        {
            // The first node of an id enters m_done before it runs, so a reference back to it from
            // its own content finds it. For ids 1, 2, 1 the third gets the first node as previous
            // and is deleted; nodes with id 0 are never stored.
            SerializationManager::Node** found = m_done.Find(entry.id);
            SerializationManager::Node* previous = found != nullptr ? *found : nullptr;
            if (previous == nullptr && entry.id != 0)
                m_done.Set(entry.id, entry.node);
            entry.node->Serialize(*this, *m_stream, entry.id, previous);
            if (previous != nullptr || entry.id == 0)
                delete entry.node;
        }
    }
    --m_flushDepth;
}

void SerializeByte(SerializerContext& context, std::uint8_t* value)
{
    context.Transfer(value, 1);
}

void SerializeInt16(SerializerContext& context, std::int16_t* value)
{
    TransferSwapped(context, value);
}

void SerializeInt32(SerializerContext& context, std::int32_t* value)
{
    TransferSwapped(context, value);
}

void SerializeUInt32(Serializer& handle, std::uint32_t* value)
{
    TransferSwapped(handle.Context(), value);
}

void SerializeFloat(SerializerContext& context, float* value)
{
    TransferSwapped(context, value);
}

void SerializeInt64(SerializerContext& context, std::int64_t* value)
{
    TransferSwapped(context, value);
}

void SerializeBytes256(SerializerContext& context, char* field)
{
    for (int i = 0; i < 256; ++i)
        SerializeByte(context, reinterpret_cast<std::uint8_t*>(field + i));
}

// "abc" goes out as length 4, terminator included, then its id; the characters follow at the
// flush. An empty text has length 1, a null one length 0 and id 0. The node works through the
// address in text, so that field must stay in place until the flush.
void SerializeString(SerializerContext& context, char** text, bool scratch)
{
    std::int32_t length = 0;
    if (!context.IsReading() && *text != nullptr)
        length = static_cast<std::int32_t>(std::strlen(*text) + 1);
    // The force flag is on just for the length and the id, and the caller's setting is put back
    // after each.
    const bool force = context.GetForceTransfer();
    context.SetForceTransfer(true);
    SerializeInt32(context, &length);
    context.SetForceTransfer(force);
    // Only a first occurrence carries its bytes, and only the flush knows whether the id is one: the flush checks
    // them against the stream before anything is allocated, so a repeat near the stream's end reads back.
    if (context.IsReading() && length < 0)
        length = 0;
    // The reference is made even for a bad length, so the id is consumed and the field set to null.
    std::uint32_t count = static_cast<std::uint32_t>(length);
    std::int64_t id = 0;
    if (!context.IsReading())
        id = static_cast<std::int64_t>(context.WriteIdOf(*text));
    context.SetForceTransfer(true);
    SerializeInt64(context, &id);
    context.SetForceTransfer(force);
    if (context.IsReading() && id != 0 && count == 0)
        context.Fail("a text of length 0 has an object id");
    auto* node = new SerializationManager::NodeT<char>(text);
    node->m_array = true;
    node->m_text = true;
    node->m_scratch = scratch;
    node->m_count = count;
    context.AppendPendingEntry(static_cast<std::uint64_t>(id), node);
}
}
