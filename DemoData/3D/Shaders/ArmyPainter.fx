// The units' effect in its first form: the DIFFUSE texture lit as the level meshes are. "Skinned" moves each
// vertex by up to four palette entries of SKINBONEQUAT (BLENDINDICES picks them, BLENDWEIGHT weighs them): an
// entry is two float4, a rotation quaternion (x, y, z, w) and a translation, which take a model-space vertex of
// the bind pose to its animated place in the draw item's space; WORLD then places it as any mesh. Units are drawn
// one by one (each with its own palette), never instanced.
// The army painter's material paints the unit in its army's three colours, each a pair of shades: the legs
// (bind-pose height below 0.9) take pair 3, the body and arms pair 1, the head (above 1.65) pair 2, the texel's
// brightness choosing between the pair's dark (PAINTCOLORk0) and light (PAINTCOLORk1) shade. Without that
// material (every paint colour 0) the texture shows as it is. HOVER_HIGHLIGHT (0 to 1) brightens a hovered
// unit, PETRIFY (0 to 1) turns it to grey stone.
// In the deferred pass's "Deferred" step the _DEFERRED_OUTPUT variant writes the painted, unlit colour (alpha 1)
// and the world normal (n * 0.5 + 0.5) into the G-buffer; the scene's light does the shading (without deferred
// shading there is none, and "Deferred" takes the plain, lit technique). The forward steps
// and the depth pre-pass are chosen by the unit's step bits (the army painter's mode); the light, decal, fog and
// sky steps never take a unit.
string RenderStepShader = "Deferred=ArmyPainter _DEFERRED_OUTPUT=1";
string RenderStepDiscard = "Decals|LightPrePass|VolumetricFog|Weather|EyefishSky";
float4x4 WORLD : WORLD;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
float4 SkinBones[128] : SKINBONEQUAT;
bool AllowInstancing = false;
float3 PAINTCOLOR10 : PAINTCOLOR10;
float3 PAINTCOLOR11 : PAINTCOLOR11;
float3 PAINTCOLOR20 : PAINTCOLOR20;
float3 PAINTCOLOR21 : PAINTCOLOR21;
float3 PAINTCOLOR30 : PAINTCOLOR30;
float3 PAINTCOLOR31 : PAINTCOLOR31;
float HOVER_HIGHLIGHT : HOVER_HIGHLIGHT;
float PETRIFY : PETRIFY;
texture DiffuseMap : DIFFUSE;
sampler2D DiffuseSampler = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Wrap; AddressV = Wrap; };

vertexshader ArmyPainterVS
{
in vec3 POSITION0;
in vec3 NORMAL0;
in vec2 TEXCOORD0;
out vec3 v_normal;
out vec2 v_uv;
out float v_height;
void main()
{
    gl_Position = vec4(POSITION0, 1.0) * WORLD * VIEW * PROJECTION;
    v_normal = (vec4(NORMAL0, 0.0) * WORLD).xyz;
    v_uv = TEXCOORD0;
    v_height = POSITION0.z;
}
}

vertexshader ArmyPainterSkinnedVS
{
in vec3 POSITION0;
in vec3 NORMAL0;
in vec2 TEXCOORD0;
in vec4 BLENDINDICES0;
in vec4 BLENDWEIGHT0;
out vec3 v_normal;
out vec2 v_uv;
out float v_height;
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
        vec4 rotation = SkinBones[2 * bone];
        vec4 translation = SkinBones[2 * bone + 1];
        position += weight * (Turn(rotation, POSITION0) + translation.xyz);
        normal += weight * Turn(rotation, NORMAL0);
    }
    gl_Position = vec4(position, 1.0) * WORLD * VIEW * PROJECTION;
    v_normal = (vec4(normal, 0.0) * WORLD).xyz;
    v_uv = TEXCOORD0;
    v_height = POSITION0.z;
}
}

pixelshader ArmyPainterPS
{
in vec3 v_normal;
in vec2 v_uv;
in float v_height;
layout(location = 0) out vec4 colour;
#ifdef _DEFERRED_OUTPUT
layout(location = 1) out vec4 normalOut;
#endif
void main()
{
    vec3 light = normalize(vec3(0.4, 0.3, 1.0));
    float lit = 0.25 + 0.75 * max(dot(normalize(v_normal), light), 0.0);
    vec4 diffuse = texture(DiffuseSampler, v_uv);
    vec3 base = diffuse.rgb;
    float painted = dot(PAINTCOLOR10 + PAINTCOLOR11 + PAINTCOLOR20 + PAINTCOLOR21 + PAINTCOLOR30 + PAINTCOLOR31,
                        vec3(1.0));
    if (painted > 0.0)
    {
        float shade = dot(diffuse.rgb, vec3(0.299, 0.587, 0.114));
        vec3 dark = v_height < 0.9 ? PAINTCOLOR30 : v_height > 1.65 ? PAINTCOLOR20 : PAINTCOLOR10;
        vec3 bright = v_height < 0.9 ? PAINTCOLOR31 : v_height > 1.65 ? PAINTCOLOR21 : PAINTCOLOR11;
        base = mix(dark, bright, shade);
    }
    float stone = clamp(PETRIFY, 0.0, 1.0);
    base = mix(base, vec3(dot(base, vec3(0.299, 0.587, 0.114)) * 0.6 + 0.2), stone);
#ifdef _DEFERRED_OUTPUT
    colour = vec4(mix(base, vec3(1.0), 0.3 * clamp(HOVER_HIGHLIGHT, 0.0, 1.0)), 1.0);
    normalOut = vec4(normalize(v_normal) * 0.5 + 0.5, 1.0);
#else
    vec3 shaded = base * lit;
    colour = vec4(mix(shaded, vec3(1.0), 0.3 * clamp(HOVER_HIGHLIGHT, 0.0, 1.0)), diffuse.a);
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
        VertexShader = ArmyPainterVS;
        PixelShader = ArmyPainterPS;
    }
}

technique Skinned
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = ArmyPainterSkinnedVS;
        PixelShader = ArmyPainterPS;
    }
}
