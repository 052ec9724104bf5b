// A separable five-tap blur of a quad's source target. Its defines name the samplers: BLUR_SAMPLER the source,
// TEMPBLUR_SAMPLER the scratch target. Pass 0 blurs the source along x into the scratch target, pass 1 the scratch
// target along y back into the source; taps at k = -2 .. 2 steps of BLURRADIUS (texture units) weigh
// exp(-k * k * BLURFALLOFF), normalised, so an even area stays as it is. The passes' targets are the glow's
// ("TEMPSCREEN_DIV4", then "GLOWINTENSITY", USE_BLUR_COLOR=1); the water reflection's variant blurs "REFLECTED"
// through "TEMPSCREEN_DIV2" with the same weights. The soft-shadow variant (PRESERVE_EDGE=1 over
// "SHADOWMAP" and "TEMPSCREEN_DIV1") draws nothing yet: its depth-aware weights and targets come with the
// cascaded shadow map it blurs. Without defines it blurs the glow.
float BLURRADIUS : BLURRADIUS;
float BLURFALLOFF : BLURFALLOFF;
float2 QUADOFFSET : QUADOFFSET;
texture GlowMap : GLOWINTENSITY;
texture TempMap : TEMPSCREEN_DIV4;
texture ShadowMap : SHADOWMAP;
texture ShadowTempMap : TEMPSCREEN_DIV1;
texture ReflectedMap : REFLECTED;
texture ReflectedTempMap : TEMPSCREEN_DIV2;
sampler2D GLOWINTENSITY = sampler_state { Texture = <GlowMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D TEMPSCREEN_DIV4 = sampler_state { Texture = <TempMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D SHADOWMAP = sampler_state { Texture = <ShadowMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D TEMPSCREEN_DIV1 = sampler_state { Texture = <ShadowTempMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D REFLECTED = sampler_state { Texture = <ReflectedMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D TEMPSCREEN_DIV2 = sampler_state { Texture = <ReflectedTempMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };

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

pixelshader BlurXPS
{
in vec2 v_uv;
out vec4 colour;
#ifndef BLUR_SAMPLER
#define BLUR_SAMPLER GLOWINTENSITY
#endif
void main()
{
#ifdef PRESERVE_EDGE
    discard;
#else
    vec4 sum = vec4(0.0);
    float weights = 0.0;
    for (int k = -2; k <= 2; ++k)
    {
        float w = exp(-float(k * k) * BLURFALLOFF);
        sum += w * texture(BLUR_SAMPLER, v_uv + vec2(float(k) * BLURRADIUS, 0.0));
        weights += w;
    }
    colour = sum / weights;
#endif
}
#if 0
GLOWINTENSITY SHADOWMAP REFLECTED
#endif
}

pixelshader BlurYPS
{
in vec2 v_uv;
out vec4 colour;
#ifndef TEMPBLUR_SAMPLER
#define TEMPBLUR_SAMPLER TEMPSCREEN_DIV4
#endif
void main()
{
#ifdef PRESERVE_EDGE
    discard;
#else
    vec4 sum = vec4(0.0);
    float weights = 0.0;
    for (int k = -2; k <= 2; ++k)
    {
        float w = exp(-float(k * k) * BLURFALLOFF);
        sum += w * texture(TEMPBLUR_SAMPLER, v_uv + vec2(0.0, float(k) * BLURRADIUS));
        weights += w;
    }
    colour = sum / weights;
#endif
}
#if 0
TEMPSCREEN_DIV4 TEMPSCREEN_DIV1 TEMPSCREEN_DIV2
#endif
}

technique Default
{
    pass P0 < string Script = "RenderColorTarget0=TempMap;"; >
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = QuadVS;
        PixelShader = BlurXPS;
    }
    pass P1 < string Script = "RenderColorTarget0=GlowMap;"; >
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = QuadVS;
        PixelShader = BlurYPS;
    }
}
