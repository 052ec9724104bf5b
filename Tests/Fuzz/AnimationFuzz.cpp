// An animation file (".anim") as the timing table reads it, and each tree's payload as the animation kit reads it.
#include "FuzzSupport.h"

#include "Platform/Havok/AnimFile.h"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    Havok::AnimFile file;
    Havok::ReadAnimFile(bytes, "fuzz.anim", file);
    // The kit reads the payloads the file's trees carry; the whole input as each payload reaches the same code.
    Havok::AnimFileSkeleton skeleton;
    Havok::ReadSkeletonTree(bytes, "fuzz.anim", skeleton);
    Havok::AnimFileAnimation animation;
    Havok::ReadAnimationTree(bytes, "fuzz.anim", animation);
    return 0;
}
