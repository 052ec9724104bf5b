// Src/libs/QelRenderer/Resources/BufferReference.cpp
#include "QelRenderer/Resources/BufferReference.h"

#include <new>

#include "Common/ObjectPool.h"
#include "Common/SelfLocked.h"
#include "QelRenderer/Resources/InputLayout.h"

namespace QelRenderer
{
namespace
{
constexpr std::size_t POOL_ALIGNMENT = 16;
// The pool places elements on 16-byte boundaries, so a stricter alignment of the class must stop
// the build.
static_assert(alignof(BufferReference) <= POOL_ALIGNMENT);

Common::SelfLocked<Common::Pool::CObjectPool>& Pool()
{
    // Built on the first call, which the language makes thread-safe, so buffers can be made from
    // any thread without a setup step.
    static Common::SelfLocked<Common::Pool::CObjectPool> pool(
        static_cast<std::uint32_t>(sizeof(BufferReference)),
        std::make_unique<Common::Pool::CPoolGrowthConstantN<1024>>(), POOL_ALIGNMENT);
    return pool;
}

std::atomic<BufferReference::Destroyer> g_destroyer{nullptr};
}

BufferReference::BufferReference(std::uint32_t usage, InputLayout* layout, std::uint32_t byteSize)
    : m_usage(usage), m_layout(layout), m_byteSize(byteSize)
{
}

std::uint32_t BufferReference::GetStride() const
{
    return m_layout != nullptr ? m_layout->GetSize() : 0;
}

std::uint32_t BufferReference::GetCount() const
{
    const std::uint32_t stride = GetStride();
    // The division drops a partial record: 100 bytes with a stride of 24 count as 4.
    return stride != 0 ? m_byteSize / stride : 0;
}

std::uint32_t BufferReference::GetElementOffset(const char* name, std::uint32_t* sizeOut, bool itemOnly) const
{
    if (m_layout == nullptr)
    {
        if (sizeOut != nullptr)
            *sizeOut = 0;
        return 0;
    }
    return m_layout->GetOffset(name, sizeOut, itemOnly);
}

void BufferReference::Release()
{
    std::int32_t references = m_references.load();
    // A failed exchange reloads references, so the test for 0 is repeated on the fresh value and
    // the count cannot go negative. After success references still holds the count from before the
    // decrement, so 1 means this call took the last one.
    do
    {
        if (references == 0)
            return;
    } while (!m_references.compare_exchange_weak(references, references - 1));
    if (references != 1)
        return;
    // Loaded once, so the pointer tested is the pointer called. An installed destroyer replaces
    // FreeBufferReference here.
    if (Destroyer destroyer = g_destroyer.load())
        destroyer(this);
    else
        FreeBufferReference(this);
}

void BufferReference::SetDestroyer(Destroyer destroyer)
{
    g_destroyer.store(destroyer);
}

// The new record starts at 0 references, so a Release before the first AddRef does nothing.
BufferReference* AllocBufferReference(std::uint32_t usage, InputLayout* layout, std::uint32_t byteSize)
{
    void* element = Pool().Lock()->Alloc();
    if (element == nullptr)
        return nullptr;
    return new (element) BufferReference(usage, layout, byteSize);
}

void FreeBufferReference(BufferReference* buffer)
{
    if (buffer == nullptr)
        return;
    buffer->~BufferReference();
    Pool().Lock()->Free(buffer);
}

std::int32_t BufferReferencesInUse()
{
    return Pool().Lock()->GetInUse();
}
}
