// The unit outlines of the forward-alpha pass: every item of the "Outline" step is drawn through this effect,
// pushed out along its normal by a small width and drawn back faces only in the item's OUTLINE_COLOR (the
// material value the hover and selection code sets, white or red for a unit) over "FINALSCENE", so a rim shows
// around the shape where the item itself does not cover it. "Skinned" moves each vertex by the item's
// SKINBONEQUAT palette first, as the units' own effect does, so the rim follows the animated pose.
// The cooked models wind their faces counter-clockwise seen from outside, so culling CCW drops the near side of the
// pushed-out shell and keeps its far side, which the item's own depth hides everywhere but at the rim (culling CW
// drew the near side over the whole item, and a hovered or painted unit showed as a flat silhouette).
// A held weapon's vertices lie in its bone's space: its own effect names the _BONE_ATTACHED form for this step,
// which draws instead of the step's (IgnoreStepShader) and carries each vertex and normal into the holder's model
// space by the item's BONEMAT before the push, so the weapon's rim stays on the blade in the hand.
bool AllowInstancing = false;
bool IgnoreStepShader = true;
float4x4 WORLD : WORLD < bool InstanceData = true; >;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
float4x4 BONEMAT : BONEMAT;
float4 SkinBones[128] : SKINBONEQUAT;
float3 OUTLINE_COLOR : OUTLINE_COLOR;

vertexshader OutlineVS
{
in vec3 POSITION0;
in vec3 NORMAL0;
void main()
{
#ifdef _BONE_ATTACHED
    vec3 position = (vec4(POSITION0, 1.0) * BONEMAT).xyz;
    vec3 normal = (vec4(NORMAL0, 0.0) * BONEMAT).xyz;
#else
    vec3 position = POSITION0;
    vec3 normal = NORMAL0;
#endif
    gl_Position = vec4(position + normal * 0.03, 1.0) * WORLD * VIEW * PROJECTION;
}
}

vertexshader OutlineSkinnedVS
{
in vec3 POSITION0;
in vec3 NORMAL0;
in vec4 BLENDINDICES0;
in vec4 BLENDWEIGHT0;
// q v conj(q) for a unit quaternion q.
vec3 Turn(vec4 q, vec3 v)
{
    return v + 2.0 * cross(q.xyz, cross(q.xyz, v) + q.w * v);
}
void main()
{
    vec3 position = vec3(0.0);
    vec3 normal = vec3(0.0);
    for (int i = 0; i < 4; ++i)
    {
        int bone = int(BLENDINDICES0[i] + 0.5);
        float weight = BLENDWEIGHT0[i];
        position += weight * (Turn(SkinBones[2 * bone], POSITION0) + SkinBones[2 * bone + 1].xyz);
        normal += weight * Turn(SkinBones[2 * bone], NORMAL0);
    }
    gl_Position = vec4(position + normal * 0.03, 1.0) * WORLD * VIEW * PROJECTION;
}
}

pixelshader OutlinePS
{
out vec4 colour;
void main()
{
    colour = vec4(OUTLINE_COLOR, 1.0);
}
}

technique Default
{
    pass P0
    {
        ZEnable = true;
        CullMode = CCW;
        AlphaBlendEnable = false;
        VertexShader = OutlineVS;
        PixelShader = OutlinePS;
    }
}

technique Skinned
{
    pass P0
    {
        ZEnable = true;
        CullMode = CCW;
        AlphaBlendEnable = false;
        VertexShader = OutlineSkinnedVS;
        PixelShader = OutlinePS;
    }
}
