// A cooked effect (".fxo", the data builder's effect with its defines) read and its text parsed, as the effect
// compiler does; the input as plain effect text too.
#include "FuzzSupport.h"

#include "Platform/D3D9/EffectParser.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string error;
    D3D9::EffectDescription cooked;
    D3D9::ParseCookedEffect(std::span<const std::uint8_t>(data, size), cooked, error);
    D3D9::EffectDescription text;
    D3D9::ParseEffect(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.fx", text, error);
    return 0;
}
