// The post-effect pass's scene quad, "SCENET" into "FINALSCENE": c = scene.rgb + (1 - scene.a) * SKYCOLOR, the sky
// filling what no item covered. With USE_FXAA=1 an edge filter follows: where the luma of the four neighbours one
// back-buffer pixel away (2 VIEWPORTOFFSET) spans more than 0.1, c is the mean of the pixel and those four; flat
// areas keep c.
bool AllowInstancing = false;
int USEBLOOM : USEBLOOM;
float3 SKYCOLOR : SKYCOLOR;
float2 QUADOFFSET : QUADOFFSET;
float2 VIEWPORTOFFSET : VIEWPORTOFFSET;
texture SceneMap : SCENET;
sampler2D SceneSampler = sampler_state { Texture = <SceneMap>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };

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

pixelshader ScenePS
{
in vec2 v_uv;
out vec4 colour;
#ifndef USE_FXAA
#define USE_FXAA 0
#endif
vec3 Composed(vec2 uv)
{
    vec4 scene = texture(SceneSampler, uv);
    return scene.rgb + (1.0 - scene.a) * SKYCOLOR;
}
float Luma(vec3 c)
{
    return dot(c, vec3(0.299, 0.587, 0.114));
}
void main()
{
    vec3 c = Composed(v_uv);
#if USE_FXAA
    vec2 pixel = 2.0 * VIEWPORTOFFSET;
    vec3 n = Composed(v_uv + vec2(0.0, -pixel.y));
    vec3 s = Composed(v_uv + vec2(0.0, pixel.y));
    vec3 e = Composed(v_uv + vec2(pixel.x, 0.0));
    vec3 w = Composed(v_uv + vec2(-pixel.x, 0.0));
    float low = min(min(Luma(n), Luma(s)), min(Luma(e), Luma(w)));
    float high = max(max(Luma(n), Luma(s)), max(Luma(e), Luma(w)));
    if (high - low > 0.1)
        c = (c + n + s + e + w) * 0.2;
#endif
    colour = vec4(c, 1.0);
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
        PixelShader = ScenePS;
    }
}
