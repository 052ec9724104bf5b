// Src/libs/QelRenderer/Resources/InputLayoutMap.cpp
#include "QelRenderer/Resources/InputLayoutMap.h"

#include <new>

#include "Common/ObjectPool.h"
#include "Common/SelfLocked.h"
#include "QelRenderer/Resources/InputLayout.h"

namespace QelRenderer
{
namespace
{
constexpr std::size_t POOL_ALIGNMENT = 16;

// Each T gets its own static pool and lock. The language makes the first call's construction
// thread-safe, and the assertion rejects a type that needs stricter alignment than the pool gives.
template <typename T>
Common::SelfLocked<Common::Pool::CObjectPool>& PoolOf()
{
    static_assert(alignof(T) <= POOL_ALIGNMENT);
    static Common::SelfLocked<Common::Pool::CObjectPool> pool(static_cast<std::uint32_t>(sizeof(T)),
        std::make_unique<Common::Pool::CPoolGrowthConstantN<1024>>(), POOL_ALIGNMENT);
    return pool;
}

template <typename T>
T* NewFromPool()
{
    // The lock is a temporary that ends with this statement, so the constructor below runs outside
    // it.
    void* element = PoolOf<T>().Lock()->Alloc();
    return element != nullptr ? new (element) T : nullptr;
}

template <typename T>
void FreeToPool(T* object)
{
    if (object == nullptr)
        return;
    // Runs before this pool's lock is taken: destroying an InputLayoutMap hands its entries back
    // to the entry pool, which takes that pool's lock.
    object->~T();
    PoolOf<T>().Lock()->Free(object);
}
}

InputLayoutMap::~InputLayoutMap()
{
    // Only the entries are freed; the layouts they point to are left alone.
    for (const auto& pair : m_entries.Pairs())
        FreeInputLayoutMapData(pair.value);
}

InputLayoutMapData* InputLayoutMap::Find(std::int32_t layoutId) const
{
    InputLayoutMapData* const* found = m_entries.Find(layoutId);
    return found != nullptr ? *found : nullptr;
}

InputLayoutMapData* InputLayoutMap::FindOrAdd(InputLayout* layout)
{
    if (layout == nullptr)
        return nullptr;
    // The lookup goes by id alone, and an entry that is already there keeps its layout pointer and
    // words.
    if (InputLayoutMapData* found = Find(layout->GetId()))
        return found;
    InputLayoutMapData* data = NewInputLayoutMapData();
    if (data == nullptr)
        return nullptr;
    data->layout = layout;
    m_entries.Set(layout->GetId(), data);
    return data;
}

bool InputLayoutMap::Remove(std::int32_t layoutId)
{
    InputLayoutMapData* data = Find(layoutId);
    if (data == nullptr)
        return false;
    // Taken out of the map before it is freed, so the map does not hold a pointer to a returned
    // record.
    m_entries.Remove(layoutId);
    FreeInputLayoutMapData(data);
    return true;
}

InputLayoutMap* NewInputLayoutMap()
{
    return NewFromPool<InputLayoutMap>();
}

void FreeInputLayoutMap(InputLayoutMap* map)
{
    FreeToPool(map);
}

InputLayoutMapData* NewInputLayoutMapData()
{
    return NewFromPool<InputLayoutMapData>();
}

void FreeInputLayoutMapData(InputLayoutMapData* data)
{
    FreeToPool(data);
}

std::int32_t InputLayoutMapsInUse()
{
    return PoolOf<InputLayoutMap>().Lock()->GetInUse();
}

std::int32_t InputLayoutMapDataInUse()
{
    return PoolOf<InputLayoutMapData>().Lock()->GetInUse();
}
}
