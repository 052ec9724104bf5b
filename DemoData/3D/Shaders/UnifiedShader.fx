// The level meshes' effect in its first form: POSITION and NORMAL (three floats each) and TEXCOORD (two floats)
// per vertex, the DIFFUSE texture lit by one fixed light from above (world space) with an ambient floor.
// "Instanced" takes WORLD per instance: its four rows arrive as TEXCOORD3 to TEXCOORD6 of the instance stream, and
// mat4() takes them as columns, which gives the same transposed matrix a committed WORLD holds. Either way the
// position multiplies from the left, in the order the transforms apply.
// "Skinned" moves each vertex by up to four entries of the item's SKINBONEQUAT palette first (BLENDINDICES picks
// them, BLENDWEIGHT weighs them), as the units' effect does: an animated prop's parts turn with its bones.
// In the deferred pass's "Deferred" step the variant with _DEFERRED_OUTPUT writes the G-buffer instead of a lit
// colour: target 0 ("GALBEDO") the DIFFUSE texel with alpha 1 (covered), target 1 ("GNORMAL", bound with deferred
// shading only) the world normal as n * 0.5 + 0.5 with alpha 1. Its depth comes from the "ZPrePass" effect.
// Without deferred shading no light step follows, and "Deferred" draws the plain, lit technique instead.
string RenderStepShader = "Deferred=UnifiedShader _DEFERRED_OUTPUT=1";
// Opaque: the G-buffer, the depth steps (through their own effects), the reflection, the minimap and the outline
// (by its step bit) take it; drawn forward-lit in the light, decal, fog, occlusion or forward-alpha steps it would
// lay a second, unlit-by-the-scene colour over the deferred targets.
string RenderStepDiscard = "Decals|LightPrePass|FinalZ|VolumetricFog|Weather|Occlusion|EyefishSky|ForwardAlpha";
float4x4 WORLD : WORLD < bool InstanceData = true; >;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
float4 SkinBones[128] : SKINBONEQUAT;
texture DiffuseMap : DIFFUSE;
sampler2D DiffuseSampler = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Wrap; AddressV = Wrap; };

vertexshader UnifiedVS
{
in vec3 POSITION0;
in vec3 NORMAL0;
in vec2 TEXCOORD0;
out vec3 v_normal;
out vec2 v_uv;
void main()
{
    gl_Position = vec4(POSITION0, 1.0) * WORLD * VIEW * PROJECTION;
    v_normal = (vec4(NORMAL0, 0.0) * WORLD).xyz;
    v_uv = TEXCOORD0;
}
}

vertexshader UnifiedInstancedVS
{
in vec3 POSITION0;
in vec3 NORMAL0;
in vec2 TEXCOORD0;
in vec4 TEXCOORD3;
in vec4 TEXCOORD4;
in vec4 TEXCOORD5;
in vec4 TEXCOORD6;
out vec3 v_normal;
out vec2 v_uv;
void main()
{
    mat4 world = mat4(TEXCOORD3, TEXCOORD4, TEXCOORD5, TEXCOORD6);
    gl_Position = vec4(POSITION0, 1.0) * world * VIEW * PROJECTION;
    v_normal = (vec4(NORMAL0, 0.0) * world).xyz;
    v_uv = TEXCOORD0;
}
}

vertexshader UnifiedSkinnedVS
{
in vec3 POSITION0;
in vec3 NORMAL0;
in vec2 TEXCOORD0;
in vec4 BLENDINDICES0;
in vec4 BLENDWEIGHT0;
out vec3 v_normal;
out vec2 v_uv;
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
    gl_Position = vec4(position, 1.0) * WORLD * VIEW * PROJECTION;
    v_normal = (vec4(normal, 0.0) * WORLD).xyz;
    v_uv = TEXCOORD0;
}
}

pixelshader UnifiedPS
{
in vec3 v_normal;
in vec2 v_uv;
layout(location = 0) out vec4 colour;
#ifdef _DEFERRED_OUTPUT
layout(location = 1) out vec4 normalOut;
#endif
void main()
{
    vec4 diffuse = texture(DiffuseSampler, v_uv);
#ifdef _DEFERRED_OUTPUT
    colour = vec4(diffuse.rgb, 1.0);
    normalOut = vec4(normalize(v_normal) * 0.5 + 0.5, 1.0);
#else
    vec3 light = normalize(vec3(0.4, 0.3, 1.0));
    float lit = 0.25 + 0.75 * max(dot(normalize(v_normal), light), 0.0);
    colour = vec4(diffuse.rgb * lit, diffuse.a);
#endif
}
}

technique Default
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = UnifiedVS;
        PixelShader = UnifiedPS;
    }
}

technique Instanced
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = UnifiedInstancedVS;
        PixelShader = UnifiedPS;
    }
}

technique Skinned
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = UnifiedSkinnedVS;
        PixelShader = UnifiedPS;
    }
}
