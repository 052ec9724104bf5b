#pragma once  // Src/libs/QelGui/Core/ListSearch.h
#include <cstdint>

namespace QelGui
{
// The position of the first element of list equal to value, or -1. For the CLists and CBoundedLists of the library.
template <typename List, typename T>
std::int32_t PositionIn(const List& list, const T& value)
{
    for (std::uint32_t i = 0; i < list.Count(); ++i)
    {
        if (list.At(i) == value)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

// Appends value unless the list holds it already; false when it was not there and did not fit.
template <typename List, typename T>
bool AppendOnce(List& list, const T& value)
{
    if (PositionIn(list, value) >= 0)
        return true;
    const std::uint32_t count = list.Count();
    list.InsertAt(count, value);
    return list.Count() > count;
}
}
