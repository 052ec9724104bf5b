// Src/libs/QelRenderer/Threads/Bucket.cpp
#include "QelRenderer/Threads/Bucket.h"

#include <cstring>

#include "QelRenderer/Threads/RenderThread.h"

namespace QelRenderer
{
Bucket::Bucket(RenderThread* owner, const char* name, std::uint32_t index) : m_owner(owner), m_index(index)
{
    if (name != nullptr)
        std::strncpy(m_name, name, NAME_SIZE - 1);
}

Bucket::~Bucket() = default;

void Bucket::Release()
{
    std::int32_t references = m_references.load();
    do
    {
        if (references == 0)
            return;
    } while (!m_references.compare_exchange_weak(references, references - 1));
    if (references != 1)
        return;
    if (m_owner != nullptr)
        m_owner->PostDeleteBucket(this);
    else
        delete this;
}
}
