#pragma once  // Tests/libs/Common/Containers/ListElements.h
#include <cstdint>
#include <type_traits>
#include <vector>

namespace TestSupport
{
// The elements of a list of the Common containers (Count and At), in list order.
template <typename List>
auto ListElements(const List& list)
{
    std::vector<std::decay_t<decltype(list.At(0))>> elements;
    for (std::uint32_t i = 0; i < list.Count(); ++i)
        elements.push_back(list.At(i));
    return elements;
}
}
