// Src/libs/QelRenderer/Core/NameHash.cpp
#include "QelRenderer/Core/NameHash.h"

#include "Common/Crc32.h"

namespace QelRenderer
{
std::uint32_t NameHash(const char* text)
{
    // A seed of all ones makes the shared walk start from 0.
    return Crc32Strings(text, nullptr, 0xFFFFFFFFu);
}
}
