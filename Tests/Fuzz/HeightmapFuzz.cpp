// A level's heightmap (16-bit PGM) as the ground reads it.
#include "FuzzSupport.h"

#include "World/CHeightMap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const auto samples = ReadPgm16(FuzzSupport::OpenBytes(data, size), "fuzz.pgm", width, height);
    if (samples.has_value() && samples->size() != static_cast<std::size_t>(width) * height)
        __builtin_trap();  // the reader promised width x height samples
    return 0;
}
