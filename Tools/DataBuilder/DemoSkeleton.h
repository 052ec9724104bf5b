#pragma once  // Tools/DataBuilder/DemoSkeleton.h
#include "Platform/Havok/AnimFile.h"

#include <string>
#include <vector>

// The demo skins' skeleton: a small humanoid, z up and facing +x, 1.9 tall, whose bones include those the visual
// effects name ("Root", "Spine", "Head", "RightHand"), "Dummy01" 2.1 above "Root" (the overhead point), and every weapon bone of the
// weapon types. Every animation drives six bones (DEMO_DRIVEN_BONES) by turning each about its y axis (the body's
// side axis) by DemoBoneAngle; their translations and scales stay at the reference pose.
namespace DataBuilder
{
extern const char* const DEMO_DRIVEN_BONES[6];

std::vector<Havok::AnimFileBone> DemoSkeletonBones();

// The turn in radians of the bone at timeS of an animation that lasts lengthS, with p = timeS / lengthS:
//   swings ("Attack_*", "ChargeStrike"): RightArm -1.6 sin(pi p), Spine 0.2 sin(pi p);
//   falls ("Death", "KnockOut", "Agony"): Bip01 -(pi / 2) p; "StandUp": Bip01 -(pi / 2) (1 - p);
//   steps ("Walk", "Charge", "*Run*"): RightLeg 0.6 s, LeftLeg -0.6 s, RightArm -0.4 s, LeftArm 0.4 s with
//   s = sin(2 pi p);
//   sways (everything else): Spine 0.08 s, RightArm 0.15 s, LeftArm -0.15 s.
// Any other bone, or a length of 0: 0.
float DemoBoneAngle(const std::string& animation, const std::string& bone, float timeS, float lengthS);

// One track per driven bone, one key per frame, the keys evenly spaced over the animation's length.
void AddDemoTracks(const std::vector<Havok::AnimFileBone>& bones, Havok::AnimFileAnimation& animation);
}
