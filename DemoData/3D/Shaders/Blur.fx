// A separable five-tap blur of a quad's source target through a scratch target. Its defines name the samplers:
// BLUR_SAMPLER the source, TEMPBLUR_SAMPLER the scratch target. The x pass blurs the source along x into the
// scratch target, the y pass the scratch target along y back into the source; taps at k = -2 .. 2 steps of
// BLURRADIUS (texture units) weigh exp(-k * k * BLURFALLOFF), normalised, so an even area stays as it is.
//
// A pass's target is fixed by its script, so each of the three sources has its pair of passes: the glow's
// ("GLOWINTENSITY" through "TEMPSCREEN_DIV4", also without defines), the soft shadow's ("SHADOWMAP" through
// "TEMPSCREEN_DIV1", PRESERVE_EDGE=1) and the water reflection's ("REFLECTED" through "TEMPSCREEN_DIV2"). The
// vertex stage of the other sources' passes puts the quad outside the clip volume, so they draw nothing.
//
// PRESERVE_EDGE (the shadow mask, red 0 in shadow and 1 lit): a tap counts only where "GDEPTH" holds a surface at
// about the distance of the centre's (within EDGE_DEPTH of it, compared as 1 - clip z / w, which falls as one over
// the distance), so a shadow falling on the ground does not bleed onto a figure standing in front of it nor the
// other way round; texels nothing was drawn on are kept as they are.
bool AllowInstancing = false;
float BLURRADIUS : BLURRADIUS;
float BLURFALLOFF : BLURFALLOFF;
float2 QUADOFFSET : QUADOFFSET;
texture GlowMap : GLOWINTENSITY;
texture TempMap : TEMPSCREEN_DIV4;
texture ShadowMap : SHADOWMAP;
texture ShadowTempMap : TEMPSCREEN_DIV1;
texture ReflectedMap : REFLECTED;
texture ReflectedTempMap : TEMPSCREEN_DIV2;
texture DepthMap : GDEPTH;
sampler2D GLOWINTENSITY = sampler_state { Texture = <GlowMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D TEMPSCREEN_DIV4 = sampler_state { Texture = <TempMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D SHADOWMAP = sampler_state { Texture = <ShadowMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D TEMPSCREEN_DIV1 = sampler_state { Texture = <ShadowTempMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D REFLECTED = sampler_state { Texture = <ReflectedMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D TEMPSCREEN_DIV2 = sampler_state { Texture = <ReflectedTempMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D GDEPTH = sampler_state { Texture = <DepthMap>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };

// The source a variant blurs, as a number the preprocessor can compare: the names stand for 1, 2, 3 below the
// samplers' declarations, so BLUR_SAMPLER expands to one of them.
vertexshader GlowVS
{
in vec3 POSITION0;
in vec2 TEXCOORD0;
out vec2 v_uv;
#define GLOWINTENSITY 1
#define SHADOWMAP 2
#define REFLECTED 3
#ifndef BLUR_SAMPLER
#define BLUR_SAMPLER GLOWINTENSITY
#endif
void main()
{
#if BLUR_SAMPLER == 1
    gl_Position = vec4(POSITION0, 1.0);
#else
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
#endif
    v_uv = TEXCOORD0 + QUADOFFSET;
}
}

vertexshader ShadowVS
{
in vec3 POSITION0;
in vec2 TEXCOORD0;
out vec2 v_uv;
#define GLOWINTENSITY 1
#define SHADOWMAP 2
#define REFLECTED 3
#ifndef BLUR_SAMPLER
#define BLUR_SAMPLER GLOWINTENSITY
#endif
void main()
{
#if BLUR_SAMPLER == 2
    gl_Position = vec4(POSITION0, 1.0);
#else
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
#endif
    v_uv = TEXCOORD0 + QUADOFFSET;
}
}

vertexshader ReflectedVS
{
in vec3 POSITION0;
in vec2 TEXCOORD0;
out vec2 v_uv;
#define GLOWINTENSITY 1
#define SHADOWMAP 2
#define REFLECTED 3
#ifndef BLUR_SAMPLER
#define BLUR_SAMPLER GLOWINTENSITY
#endif
void main()
{
#if BLUR_SAMPLER == 3
    gl_Position = vec4(POSITION0, 1.0);
#else
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
#endif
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
#ifdef PRESERVE_EDGE
// Relative distance change past which a tap lies on another surface.
const float EDGE_DEPTH = 0.1;
float SameSurface(float centre, vec2 uv)
{
    float depth = texture(GDEPTH, uv).r;
    if (centre <= 0.0 || depth <= 0.0)
        return centre <= 0.0 && depth <= 0.0 ? 1.0 : 0.0;
    float a = 1.0 - centre;
    float b = 1.0 - depth;
    return abs(a - b) <= EDGE_DEPTH * max(a, 1e-6) ? 1.0 : 0.0;
}
#endif
void main()
{
    vec4 sum = vec4(0.0);
    float weights = 0.0;
#ifdef PRESERVE_EDGE
    float centre = texture(GDEPTH, v_uv).r;
#endif
    for (int k = -2; k <= 2; ++k)
    {
        vec2 uv = v_uv + vec2(float(k) * BLURRADIUS, 0.0);
        float w = exp(-float(k * k) * BLURFALLOFF);
#ifdef PRESERVE_EDGE
        w *= SameSurface(centre, uv);
#endif
        sum += w * texture(BLUR_SAMPLER, uv);
        weights += w;
    }
    colour = sum / weights;  // the centre tap always counts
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
#ifdef PRESERVE_EDGE
const float EDGE_DEPTH = 0.1;
float SameSurface(float centre, vec2 uv)
{
    float depth = texture(GDEPTH, uv).r;
    if (centre <= 0.0 || depth <= 0.0)
        return centre <= 0.0 && depth <= 0.0 ? 1.0 : 0.0;
    float a = 1.0 - centre;
    float b = 1.0 - depth;
    return abs(a - b) <= EDGE_DEPTH * max(a, 1e-6) ? 1.0 : 0.0;
}
#endif
void main()
{
    vec4 sum = vec4(0.0);
    float weights = 0.0;
#ifdef PRESERVE_EDGE
    float centre = texture(GDEPTH, v_uv).r;
#endif
    for (int k = -2; k <= 2; ++k)
    {
        vec2 uv = v_uv + vec2(0.0, float(k) * BLURRADIUS);
        float w = exp(-float(k * k) * BLURFALLOFF);
#ifdef PRESERVE_EDGE
        w *= SameSurface(centre, uv);
#endif
        sum += w * texture(TEMPBLUR_SAMPLER, uv);
        weights += w;
    }
    colour = sum / weights;
}
#if 0
TEMPSCREEN_DIV4 TEMPSCREEN_DIV1 TEMPSCREEN_DIV2
#endif
}

technique Default
{
    pass GlowX < string Script = "RenderColorTarget0=TempMap;"; >
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = GlowVS;
        PixelShader = BlurXPS;
    }
    pass GlowY < string Script = "RenderColorTarget0=GlowMap;"; >
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = GlowVS;
        PixelShader = BlurYPS;
    }
    pass ShadowX < string Script = "RenderColorTarget0=ShadowTempMap;"; >
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = ShadowVS;
        PixelShader = BlurXPS;
    }
    pass ShadowY < string Script = "RenderColorTarget0=ShadowMap;"; >
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = ShadowVS;
        PixelShader = BlurYPS;
    }
    pass ReflectedX < string Script = "RenderColorTarget0=ReflectedTempMap;"; >
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = ReflectedVS;
        PixelShader = BlurXPS;
    }
    pass ReflectedY < string Script = "RenderColorTarget0=ReflectedMap;"; >
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = ReflectedVS;
        PixelShader = BlurYPS;
    }
}
