// The debug views' thumbnails: a unit square (POSITION two floats, COLOR, TEXCOORD two floats) placed by WORLD and
// PROJECTION, showing the target DEBUG_SAMPLER names (each target's sampler carries the target's own name) through
// COLOR_FUNC: UseDepth the red channel as grey, UseNMap the normal's rgb as stored, UseB the blue channel as grey,
// UseA the alpha as grey, UseRGBMulA rgb times alpha; without COLOR_FUNC the texel's rgb. Alpha 1.
bool AllowInstancing = false;
float4x4 WORLD : WORLD;
float4x4 PROJECTION : PROJECTION;
texture DepthMap : GDEPTH;
texture NormalMap : GNORMAL;
texture AlbedoMap : GALBEDO;
texture LightMap : LIGHTACCU;
texture SceneMap : SCENET;
texture DiffuseMap : DIFFUSE;
texture ReflectedMap : REFLECTED;
texture WaterSkyMap : WATERSKY;
texture GlowMap : GLOWINTENSITY;
texture ShadowMap : SHADOWMAP;
sampler2D GDEPTH = sampler_state { Texture = <DepthMap>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
sampler2D GNORMAL = sampler_state { Texture = <NormalMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D GALBEDO = sampler_state { Texture = <AlbedoMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D LIGHTACCU = sampler_state { Texture = <LightMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D SCENET = sampler_state { Texture = <SceneMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D DIFFUSE = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D REFLECTED = sampler_state { Texture = <ReflectedMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D WATERSKY = sampler_state { Texture = <WaterSkyMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D GLOWINTENSITY = sampler_state { Texture = <GlowMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D SHADOWMAP = sampler_state { Texture = <ShadowMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };

vertexshader ViewVS
{
in vec2 POSITION0;
in vec4 COLOR0;
in vec2 TEXCOORD0;
out vec4 v_colour;
out vec2 v_uv;
void main()
{
    gl_Position = vec4(POSITION0, 0.0, 1.0) * WORLD * PROJECTION;
    v_colour = COLOR0;
    v_uv = TEXCOORD0;
}
}

pixelshader ViewPS
{
in vec4 v_colour;
in vec2 v_uv;
out vec4 colour;
vec3 UseDepth(vec4 t) { return vec3(t.r); }
vec3 UseNMap(vec4 t) { return t.rgb; }
vec3 UseB(vec4 t) { return vec3(t.b); }
vec3 UseA(vec4 t) { return vec3(t.a); }
vec3 UseRGBMulA(vec4 t) { return t.rgb * t.a; }
vec3 UsePlain(vec4 t) { return t.rgb; }
#ifndef COLOR_FUNC
#define COLOR_FUNC UsePlain
#endif
#ifndef DEBUG_SAMPLER
#define DEBUG_SAMPLER SCENET
#endif
void main()
{
    colour = vec4(COLOR_FUNC(texture(DEBUG_SAMPLER, v_uv)) * v_colour.rgb, 1.0);
}
#if 0
GDEPTH GNORMAL GALBEDO LIGHTACCU SCENET DIFFUSE REFLECTED WATERSKY GLOWINTENSITY SHADOWMAP
#endif
}

technique Default
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = ViewVS;
        PixelShader = ViewPS;
    }
}
