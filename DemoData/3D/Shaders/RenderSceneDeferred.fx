// The deferred pass's scene composition, a full-screen quad (POSITION three floats in clip space, TEXCOORD0) drawn
// into "SCENET". Per pixel, with the texture coordinate moved by QUADOFFSET onto the texel centre:
//   lit = albedo                                        with _NO_DEFERRED=1 (no light targets exist),
//   lit = albedo * (SHADOWCOLOR + light)                with _NO_DEFERRED=0, light the "LIGHTACCU" texel, which
//                                                       the sun's cascade lookup has already shadowed;
//   c = COLORTRANSFORMB * (COLORTRANSFORMA * lit), then times exposure / white (TONEMAPPINGSETTING x / y);
//   the pause effect, HIGHCONTRAST h from 0 to 1: the lookup moves by (PAUSENORMAL.xy * 2 - 1) * 0.01 h and c
//   becomes mix(c, grey(c) * PAUSEOVERLAY.rgb, h * PAUSEOVERLAY.a), grey the Rec. 601 luma;
//   the output is (c, albedo alpha): alpha 0 where no item covered the pixel.
bool AllowInstancing = false;
float4x4 COLORTRANSFORMA : COLORTRANSFORMA;
float4x4 COLORTRANSFORMB : COLORTRANSFORMB;
float4 TONEMAPPINGSETTING : TONEMAPPINGSETTING;
float HIGHCONTRAST : HIGHCONTRAST;
float2 QUADOFFSET : QUADOFFSET;
float3 SHADOWCOLOR : SHADOWCOLOR;
texture AlbedoMap : GALBEDO;
texture LightMap : LIGHTACCU;
texture PauseNormalMap : PAUSENORMAL;
texture PauseOverlayMap : PAUSEOVERLAY;
sampler2D AlbedoSampler = sampler_state { Texture = <AlbedoMap>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
sampler2D LightSampler = sampler_state { Texture = <LightMap>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
sampler2D PauseNormalSampler = sampler_state { Texture = <PauseNormalMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D PauseOverlaySampler = sampler_state { Texture = <PauseOverlayMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };

vertexshader QuadVS
{
in vec3 POSITION0;
in vec2 TEXCOORD0;
out vec2 v_uv;
void main()
{
    gl_Position = vec4(POSITION0, 1.0);
    v_uv = TEXCOORD0 + QUADOFFSET;
}
}

pixelshader ComposePS
{
in vec2 v_uv;
out vec4 colour;
#ifndef _NO_DEFERRED
#define _NO_DEFERRED 0
#endif
void main()
{
    vec2 shift = (texture(PauseNormalSampler, v_uv).xy * 2.0 - 1.0) * 0.01 * HIGHCONTRAST;
    vec2 uv = v_uv + shift;
    vec4 albedo = texture(AlbedoSampler, uv);
#if _NO_DEFERRED
    vec3 lit = albedo.rgb;
#else
    vec3 light = texture(LightSampler, uv).rgb;
    vec3 lit = albedo.rgb * (SHADOWCOLOR + light);
#endif
    vec3 c = ((vec4(lit, 1.0) * COLORTRANSFORMA) * COLORTRANSFORMB).rgb;
    c *= TONEMAPPINGSETTING.y != 0.0 ? TONEMAPPINGSETTING.x / TONEMAPPINGSETTING.y : 1.0;
    vec4 overlay = texture(PauseOverlaySampler, v_uv);
    float grey = dot(c, vec3(0.299, 0.587, 0.114));
    c = mix(c, vec3(grey) * overlay.rgb, HIGHCONTRAST * overlay.a);
    colour = vec4(c, albedo.a);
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
        PixelShader = ComposePS;
    }
}
