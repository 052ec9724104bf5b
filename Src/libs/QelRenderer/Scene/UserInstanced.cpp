/*
 * Keeps per-instance records in chunks shared between modifiers and copies them into instance
 * streams. Serialize reads a layout, a count and the raw bytes into a block from AllocateRecords.
 * WriteBufferParameters then either registers FillRecords or sets the Property's instance count,
 * which later bounds the copy in FillRecords. The current chunk and the chunks' user counts are
 * shared state, touched only under ChunkLock.
 */
#include "QelRenderer/Scene/UserInstanced.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <new>

#include "Common/DebugOutput.h"
#include "Common/Mutex.h"
#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Resources/BufferSerialization.h"
#include "QelRenderer/Scene/GeneratorRecords.h"
#include "QelRenderer/Scene/ParameterWriteContext.h"
#include "QelRenderer/Scene/Property.h"

namespace QelRenderer
{
namespace
{
Common::CMutex& ChunkLock()
{
    static Common::CMutex lock;
    return lock;
}

// Returns the pointer by reference so that callers can replace or clear it. It takes no lock
// itself, so callers must already hold ChunkLock.
UserInstanced::RecordChunk*& CurrentChunk()
{
    static UserInstanced::RecordChunk* current = nullptr;
    return current;
}
}

UserInstanced::~UserInstanced()
{
    ReleaseRecords();
    m_layout = nullptr;
}

std::uint32_t UserInstanced::GetClassTypeId()
{
    return QelRenderer::GetTypeId(TypeIdClass::UserInstanced);
}

const UserInstanced::RecordChunk* UserInstanced::GetCurrentChunk()
{
    Common::MT::CScopeLock<Common::CMutex> guard(ChunkLock());
    return CurrentChunk();
}

// Allocates nothing. It has to come before AllocateRecords, which takes the record size from the
// layout.
void UserInstanced::Set(InputLayout* layout, std::uint32_t count)
{
    m_layout = layout;
    m_count = count;
}

UserInstanced::RecordBlock UserInstanced::AllocateRecords(std::uint32_t count)
{
    m_block = RecordBlock();
    const std::uint64_t recordSize = m_layout != nullptr ? m_layout->GetSize() : 0;
    const std::uint64_t size = std::uint64_t(count) * recordSize + BLOCK_OVERHEAD;
    // Sizes are 64-bit: a large count must not wrap to a small block that the records are then read past.
    if (size > CHUNK_DATA_BYTES)
        return m_block;
    Common::MT::CScopeLock<Common::CMutex> guard(ChunkLock());
    RecordChunk*& current = CurrentChunk();
    // A replaced chunk that still has users stays alive through its blocks' own pointers, and the
    // last ReleaseRecords frees it.
    if (current == nullptr || CHUNK_DATA_BYTES - static_cast<std::uint64_t>(current->used) < size)
    {
        // A current chunk no block lives in would otherwise never be freed.
        if (current != nullptr && current->users == 0)
            delete current;
        current = new (std::nothrow) RecordChunk;
        // current refers to the shared pointer, so a failed allocation leaves it null and the next
        // call starts with a new chunk.
        if (current == nullptr)
            return m_block;
        current->used = 0;
        current->users = 0;
    }
    m_block.chunk = current;
    m_block.records = current->data + current->used;
    const std::uint64_t used = std::uint64_t(current->used) + size + size % 4;
    // Keeps used within the chunk, or the subtraction in the room check above would wrap. A block
    // of 1048575 bytes in a new chunk gives 1048575 + 3 = 1048578, cut to 1048576.
    current->used = static_cast<std::int32_t>(std::min<std::uint64_t>(CHUNK_DATA_BYTES, used));
    ++current->users;
    return m_block;
}

void UserInstanced::ReleaseRecords()
{
    // Null records mean that no user was counted, so the chunk must not be touched.
    if (m_block.records == nullptr)
    {
        m_block = RecordBlock();
        return;
    }
    Common::MT::CScopeLock<Common::CMutex> guard(ChunkLock());
    RecordChunk* chunk = m_block.chunk;
    const bool inside = chunk != nullptr && m_block.records >= chunk->data &&
                        m_block.records < chunk->data + CHUNK_DATA_BYTES;
    if (inside && chunk->users > 0 && --chunk->users == 0)
    {
        // The shared pointer is cleared before the delete, or the next AllocateRecords would carve
        // a block out of freed memory.
        if (CurrentChunk() == chunk)
            CurrentChunk() = nullptr;
        delete chunk;
    }
    m_block = RecordBlock();
}

void UserInstanced::DeclareParametersAndStreams(ParameterDeclarationList&, ParameterDeclarationList& streams)
{
    if (m_layout == nullptr)
        return;
    for (std::uint32_t i = 0; i < m_layout->GetElementCount(); ++i)
        streams.push_back(m_layout->GetElement(i));
}

bool UserInstanced::WriteBufferParameters(ParameterWriteRecord& record, std::int32_t)
{
    const auto* context = static_cast<const GeneratorUpdateContext*>(record.context);
    if (context == nullptr)
        return true;
    if (context->registerFill)
    {
        if (context->destinationLayout == nullptr || m_layout == nullptr)
            return false;
        m_streamNames.clear();
        for (std::uint32_t i = 0; i < m_layout->GetElementCount(); ++i)
        {
            if (i != 0)
                m_streamNames += '|';
            // The length is bounded because a name may fill its whole array without a terminator.
            m_streamNames.append(m_layout->GetElement(i).name,
                                 strnlen(m_layout->GetElement(i).name, InputElementDesc::NAME_SIZE));
        }
        AddBufferCommand<UserInstanced>(context->destinationLayout, &UserInstanced::FillRecords, 0,
                                        m_streamNames.c_str(), m_layout->GetSize(), 0);
        return false;
    }
    if (context->property != nullptr)
        context->property->SetInstanceCount(m_block.records != nullptr ? m_count : 0);
    return true;
}

void UserInstanced::FillRecords(std::uint8_t* destination, std::uintptr_t context, std::uint32_t)
{
    const auto* fill = reinterpret_cast<const GeneratorFillContext*>(context);
    if (fill == nullptr || fill->kind == 0 || fill->property == nullptr || fill->destinationLayout == nullptr ||
        m_layout == nullptr || m_block.records == nullptr)
        return;
    const std::uint32_t recordSize = m_layout->GetSize();
    // The source advances by this layout's record size and the destination by its own, which may
    // differ. With 10 records held and a Property count of 12, 10 are copied.
    CopyGeneratorRecords(destination, fill->destinationLayout->GetSize(), m_block.records, recordSize, recordSize,
                         std::min(m_count, fill->property->GetInstanceCount()));
}

bool UserInstanced::Serialize(Serializer& handle)
{
    SerializerContext& context = handle.Context();
    const bool reading = context.IsReading() && !context.IsCountingOnly();
    SerializeReference(context, &m_layout);
    // The layout is needed before its records can be sized.
    context.FlushPendingObjects();
    SerializeUInt32(handle, &m_count);
    // A null layout or a zero count ends here as a success, with no record bytes in the stream.
    if (context.HasFailed() || m_layout == nullptr || m_count == 0)
        return !context.HasFailed();
    const std::uint64_t bytes = std::uint64_t(m_count) * m_layout->GetSize();
    if (reading)
    {
        ReleaseRecords();
        // Both limits are checked before any memory is taken: 20000 records of 64 bytes make
        // 1280000 bytes, more than a chunk holds, and are refused.
        if (bytes + BLOCK_OVERHEAD > CHUNK_DATA_BYTES || !context.CheckRemaining(bytes, "user instance records"))
        {
            Common::DebugPrint("UserInstanced: %u records of %u bytes do not fit a chunk or the file\n",
                               static_cast<unsigned>(m_count), static_cast<unsigned>(m_layout->GetSize()));
            context.Fail("user instance records");
            return false;
        }
        if (AllocateRecords(m_count).records == nullptr)
        {
            context.Fail("out of memory for user instance records");
            return false;
        }
    }
    // A pass that reads but only counts has allocated nothing, so without a block it moves on
    // without failing. A write without a block fails, because the count already written calls for
    // records.
    if (m_block.records != nullptr)
        context.Transfer(m_block.records, static_cast<std::uint32_t>(bytes));
    else if (!context.IsReading())
        context.Fail("user instance records without memory");
    return !context.HasFailed();
}

bool UserInstanced::Accept(PropertyVisitor& visitor)
{
    return visitor.VisitUserInstanced(this);
}
}
