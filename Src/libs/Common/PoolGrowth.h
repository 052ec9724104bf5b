#pragma once  // Src/libs/Common/PoolGrowth.h
#include <cstdint>

namespace Common::Pool
{
// How many elements an object pool asks for: the count of its first chunk and of each later one.
class CPoolGrowth
{
public:
    explicit CPoolGrowth(std::int32_t initial) : m_initial(initial) {}
    virtual ~CPoolGrowth() = default;
    virtual std::int32_t GetInitial() const { return m_initial; }
    // Elements of the next chunk, given how many are in use.
    virtual std::int32_t GetStep(std::int32_t inUse) const = 0;

protected:
    std::int32_t m_initial;
};

// Grows by the same step whatever the pool holds.
class CPoolGrowthConstant : public CPoolGrowth
{
public:
    CPoolGrowthConstant(std::int32_t initial, std::int32_t step) : CPoolGrowth(initial), m_step(step) {}
    std::int32_t GetStep(std::int32_t) const override { return m_step; }

private:
    std::int32_t m_step;
};

// Grows by a step fixed with the pool's type.
template <std::int32_t STEP>
class CPoolGrowthConstantN : public CPoolGrowth
{
public:
    explicit CPoolGrowthConstantN(std::int32_t initial = 0) : CPoolGrowth(initial) {}
    std::int32_t GetStep(std::int32_t) const override { return STEP; }
};
}
