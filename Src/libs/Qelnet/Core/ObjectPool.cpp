#include "QelNet/ObjectPool.h"

namespace QelNet
{
ObjectPoolRegistry& ObjectPoolRegistry::GetInstance()
{
    // Never destroyed: pools live until the process ends, and another static's destructor may still free.
    static ObjectPoolRegistry* instance = new ObjectPoolRegistry();
    return *instance;
}

std::size_t ObjectPoolRegistry::GetPoolCount() const
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_lock);
    return m_pools.size();
}
}
