/*
 * Builds the bones of a small humanoid from a fixed table and synthesises its animation tracks
 * from sine curves and straight ramps. DemoSkeletonBones makes the bone list; AddDemoTracks takes
 * such a list and an animation whose name, length and frame count are already set. For each driven
 * bone and frame it asks DemoBoneAngle for an angle and stores it as a rotation in a copy of the
 * bone's reference transform. The animation's name alone picks the motion.
 */
#include "DemoSkeleton.h"

#include <cmath>

namespace DataBuilder
{
namespace
{
constexpr float PI = 3.14159265358979f;

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}
}

// AddDemoTracks makes its tracks in this order. The names must match both the bone table and the
// strings DemoBoneAngle compares.
const char* const DEMO_DRIVEN_BONES[6] = {"Bip01", "Spine", "RightArm", "LeftArm", "RightLeg", "LeftLeg"};

std::vector<Havok::AnimFileBone> DemoSkeletonBones()
{
    struct Shape
    {
        const char* name;
        const char* parent;
        float x, y, z;
    };
    // Parents before children; offsets from the parent.
    static const Shape SHAPES[] = {
        {"Root", nullptr, 0.0f, 0.0f, 0.0f},
        {"Bip01", "Root", 0.0f, 0.0f, 0.9f},  // the pelvis
        {"Spine", "Bip01", 0.0f, 0.0f, 0.2f},
        {"Head", "Spine", 0.0f, 0.0f, 0.55f},
        {"RightArm", "Spine", 0.0f, -0.25f, 0.45f},
        {"Bip01 R Forearm", "RightArm", 0.0f, 0.0f, -0.3f},
        {"RightHand", "Bip01 R Forearm", 0.0f, 0.0f, -0.25f},
        {"Bip01 R Hand", "RightHand", 0.0f, 0.0f, -0.05f},
        {"Bip01 Link_epee", "RightHand", 0.1f, 0.0f, -0.05f},
        {"Bip01 Weapon2Hand", "RightHand", 0.15f, 0.0f, -0.05f},
        {"Bip01 Tonfa_Right", "Bip01 R Forearm", 0.05f, 0.0f, -0.1f},
        {"LeftArm", "Spine", 0.0f, 0.25f, 0.45f},
        {"Bip01 L Forearm", "LeftArm", 0.0f, 0.0f, -0.3f},
        {"Bip01 L Hand", "Bip01 L Forearm", 0.0f, 0.0f, -0.25f},
        {"Bip01 L_Weapon", "Bip01 L Hand", 0.1f, 0.0f, -0.05f},
        {"Bip01 Tonfa_Left", "Bip01 L Forearm", 0.05f, 0.0f, -0.1f},
        {"Bip01 Shield", "Bip01 L Forearm", 0.0f, 0.08f, -0.1f},
        {"Banner", "Spine", -0.15f, 0.0f, 0.3f},
        {"RightLeg", "Bip01", 0.0f, -0.12f, 0.0f},
        {"RightFoot", "RightLeg", 0.0f, 0.0f, -0.85f},
        {"LeftLeg", "Bip01", 0.0f, 0.12f, 0.0f},
        {"LeftFoot", "LeftLeg", 0.0f, 0.0f, -0.85f},
        {"Dummy01", "Root", 0.0f, 0.0f, 2.1f},  // the overhead point; only the small marker cube
    };
    std::vector<Havok::AnimFileBone> bones;
    for (const Shape& shape : SHAPES)
    {
        Havok::AnimFileBone bone;
        bone.name = shape.name;
        // Only bones already added are searched, so a row placed ahead of its parent would get no
        // link to it.
        for (std::size_t i = 0; shape.parent != nullptr && i < bones.size(); ++i)
        {
            if (bones[i].name == shape.parent)
                bone.parent = static_cast<std::int32_t>(i);
        }
        bone.reference.translation[0] = shape.x;
        bone.reference.translation[1] = shape.y;
        bone.reference.translation[2] = shape.z;
        bones.push_back(bone);
    }
    return bones;
}

float DemoBoneAngle(const std::string& animation, const std::string& bone, float timeS, float lengthS)
{
    // Written as a negation so that a NaN length is caught along with zero and negative ones.
    if (!(lengthS > 0.0f))
        return 0.0f;
    const float p = timeS / lengthS;
    // once rises and returns to zero for a single stroke; cycle runs one full period, so a
    // repeated step or sway joins. Halfway through an attack p is 0.5 and once is 1, which turns
    // RightArm by -1.6.
    const float once = std::sin(PI * p);
    const float cycle = std::sin(2.0f * PI * p);
    if (StartsWith(animation, "Attack_") || animation == "ChargeStrike")
        return bone == "RightArm" ? -1.6f * once : bone == "Spine" ? 0.2f * once : 0.0f;
    if (animation == "Death" || animation == "KnockOut" || animation == "Agony")
        return bone == "Bip01" ? -0.5f * PI * p : 0.0f;
    // Starts at -pi / 2, the angle where a fall ends.
    if (animation == "StandUp")
        return bone == "Bip01" ? -0.5f * PI * (1.0f - p) : 0.0f;
    if (animation == "Walk" || animation == "Charge" || animation.find("Run") != std::string::npos)
    {
        if (bone == "RightLeg")
            return 0.6f * cycle;
        if (bone == "LeftLeg")
            return -0.6f * cycle;
        if (bone == "RightArm")
            return -0.4f * cycle;
        return bone == "LeftArm" ? 0.4f * cycle : 0.0f;
    }
    if (bone == "Spine")
        return 0.08f * cycle;
    if (bone == "RightArm")
        return 0.15f * cycle;
    return bone == "LeftArm" ? -0.15f * cycle : 0.0f;
}

void AddDemoTracks(const std::vector<Havok::AnimFileBone>& bones, Havok::AnimFileAnimation& animation)
{
    animation.tracks.clear();
    if (animation.frameCount < 1)
        return;
    for (const char* name : DEMO_DRIVEN_BONES)
    {
        Havok::AnimFileTrack track;
        for (std::size_t i = 0; i < bones.size(); ++i)
        {
            if (bones[i].name == name)
                track.bone = static_cast<std::int32_t>(i);
        }
        const Havok::AnimFileBone& bone = bones[static_cast<std::size_t>(track.bone)];
        for (std::int32_t k = 0; k < animation.frameCount; ++k)
        {
            // Dividing by frameCount - 1 puts the last key at the very end: with 31 frames over 1
            // s, k = 15 gives 0.5 s. A single frame sits at 0, which avoids dividing by zero.
            const float timeS = animation.frameCount > 1
                                    ? animation.lengthS * static_cast<float>(k) /
                                          static_cast<float>(animation.frameCount - 1)
                                    : 0.0f;
            const float angle = DemoBoneAngle(animation.name, name, timeS, animation.lengthS);
            Havok::AnimFileTransform key = bone.reference;
            // A quaternion about y holds the sine of half the angle in y and the cosine in w: -pi
            // / 2 gives about -0.707 and 0.707.
            key.rotation[1] = std::sin(0.5f * angle);
            key.rotation[3] = std::cos(0.5f * angle);
            track.keys.push_back(key);
        }
        animation.tracks.push_back(std::move(track));
    }
}
}
