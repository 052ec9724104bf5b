// The sun of the deferred pass, a full-screen quad into "LIGHTACCU". LIGHTDIRECTION points from the scene toward
// the sun, as the world's sun record holds it and the cascade cameras take it (they look along its opposite): a
// face turned to the sun has dot(n, l) > 0. Where the "GNORMAL" texel is covered (alpha above 0) the light is
// SUNCOLOR.rgb * max(dot(n, l), 0) * lit, n the texel's normal (rgb * 2 - 1, normalised), l the normalised
// LIGHTDIRECTION; 0 where nothing was drawn or l is zero. The scene adds SHADOWCOLOR to it, so a texel the sun
// does not reach keeps only the shadow colour.
//
// lit is the cascaded shadow lookup: the texel's point is rebuilt from "GDEPTH" (clip z / w in red) through the
// inverse projection and view (relative to CAMPOS); its distance from the camera picks the first cascade whose far
// split (SHADOWFAR) lies beyond it, and a later one when the point falls outside that cascade's rectangle
// (SHADOWVIEWPORT: centre and half extent in "CSM"). CSMMATRIX takes the point into the cascade's rectangle with
// the light camera's depth, which four texels of "CSM" around it (SHADOWSAMPLERSIZE: atlas size and texel) are
// compared with, giving 0 to 1. A point no cascade holds is lit. The comparison gives way by a small distance along
// the light, measured in the cascade's own depth scale (the length of CSMMATRIX's depth row), so a surface does not
// shadow itself.
//
// With soft shadows (_USE_SOFT_SHADOW=1) lit is instead the red of "SHADOWMAP" at the texel: the deferred pass's
// shadow mask, which its soft-shadow step has blurred by then.
bool AllowInstancing = false;
float3 LIGHTDIRECTION : LIGHTDIRECTION;
float4 SUNCOLOR : SUNCOLOR;
float2 QUADOFFSET : QUADOFFSET;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
float3 CAMPOS : CAMPOS;
float4x4 CSMMATRIX[4] : CSMMATRIX;
float4 SHADOWVIEWPORT[4] : SHADOWVIEWPORT;
float4 SHADOWSAMPLERSIZE : SHADOWSAMPLERSIZE;
float4 SHADOWFAR : SHADOWFAR;
texture NormalMap : GNORMAL;
texture DepthMap : GDEPTH;
texture CascadeMap : CSM;
texture ShadowMask : SHADOWMAP;
sampler2D NormalSampler = sampler_state { Texture = <NormalMap>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
sampler2D DepthSampler = sampler_state { Texture = <DepthMap>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
sampler2D CascadeSampler = sampler_state { Texture = <CascadeMap>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
sampler2D ShadowMaskSampler = sampler_state { Texture = <ShadowMask>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };

vertexshader QuadVS
{
in vec3 POSITION0;
in vec2 TEXCOORD0;
out vec2 v_uv;
out vec2 v_ndc;
void main()
{
    gl_Position = vec4(POSITION0, 1.0);
    v_uv = TEXCOORD0 + QUADOFFSET;
    v_ndc = POSITION0.xy;
}
}

pixelshader SunPS
{
in vec2 v_uv;
in vec2 v_ndc;
out vec4 colour;
// World units the depth comparison gives way by.
const float SHADOW_BIAS = 0.15;
const int CASCADES = 2;

float CascadeLit(vec4 world, int i)
{
    vec4 light = world * CSMMATRIX[i];
    vec4 rect = SHADOWVIEWPORT[i];
    if (abs(light.x - rect.x) > rect.z || abs(light.y - rect.y) > rect.w || light.z < 0.0 || light.z > 1.0)
        return -1.0;
    float bias = SHADOW_BIAS * length(CSMMATRIX[i][2].xyz);  // light.z = dot(world, that column)
    // Four texels around the point, kept inside the cascade's own rectangle.
    vec2 texel = SHADOWSAMPLERSIZE.w > 0.0 ? SHADOWSAMPLERSIZE.zw : vec2(0.0);
    vec2 low = rect.xy - rect.zw + texel;
    vec2 high = rect.xy + rect.zw - texel;
    float lit = 0.0;
    for (int k = 0; k < 4; ++k)
    {
        vec2 offset = (vec2(float(k & 1), float(k >> 1)) - 0.5) * texel;
        float seen = texture(CascadeSampler, clamp(light.xy + offset, low, high)).r;
        lit += light.z - bias > seen ? 0.0 : 0.25;
    }
    return lit;
}

#ifdef _USE_SOFT_SHADOW
#if _USE_SOFT_SHADOW == 1
#define SOFT_SHADOW_MASK
#endif
#endif

float ShadowLit(float depth)
{
    if (depth <= 0.0 || depth >= 1.0)  // the z pre-pass clears to 0
        return 1.0;
#ifdef SOFT_SHADOW_MASK
    return texture(ShadowMaskSampler, v_uv).r;
#else
    vec4 view = vec4(v_ndc, depth, 1.0) * inverse(PROJECTION);
    view /= view.w;
    vec4 world = vec4((view * inverse(VIEW)).xyz + CAMPOS, 1.0);
    float distance = length(view.xyz);
    for (int i = 0; i < CASCADES; ++i)
    {
        if (distance > SHADOWFAR[i])
            continue;
        float lit = CascadeLit(world, i);
        if (lit >= 0.0)
            return lit;
    }
    return 1.0;
#endif
}

void main()
{
    vec4 texel = texture(NormalSampler, v_uv);
    float length2 = dot(LIGHTDIRECTION, LIGHTDIRECTION);
    vec3 light = vec3(0.0);
    if (texel.a > 0.0 && length2 > 0.0)
    {
        vec3 n = normalize(texel.rgb * 2.0 - 1.0);
        float facing = max(dot(n, LIGHTDIRECTION * inversesqrt(length2)), 0.0);
        if (facing > 0.0)
            light = SUNCOLOR.rgb * facing * ShadowLit(texture(DepthSampler, v_uv).r);
    }
    colour = vec4(light, 1.0);
}
}

technique Default
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = QuadVS;
        PixelShader = SunPS;
    }
}
