// The level's height fog over "FINALSCENE": a full-screen quad that rebuilds each texel's view-space point from
// "GDEPTH" (clip z / w in its red channel) through the inverse projection, and lays FOGCOLOR over it with an
// alpha growing from FOGSTART over FOGEXTENT of distance, at most GLOBALFOG_MAXALPHA, thinning out above
// GLOBALFOG_HEIGHT over GLOBALFOG_FADEDIST of height.
bool AllowInstancing = false;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
float3 CAMPOS : CAMPOS;
float FOGSTART : FOGSTART;
float FOGEXTENT : FOGEXTENT;
float3 FOGCOLOR : FOGCOLOR;
float GLOBALFOG_FADEDIST : GLOBALFOG_FADEDIST;
float GLOBALFOG_MAXALPHA : GLOBALFOG_MAXALPHA;
float GLOBALFOG_HEIGHT : GLOBALFOG_HEIGHT;
float2 QUADOFFSET : QUADOFFSET;
texture DepthMap : GDEPTH;
sampler2D DepthSampler = sampler_state { Texture = <DepthMap>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };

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

pixelshader FogPS
{
in vec2 v_uv;
in vec2 v_ndc;
out vec4 colour;
void main()
{
    float depth = texture(DepthSampler, v_uv).r;
    vec4 view = vec4(v_ndc, depth, 1.0) * inverse(PROJECTION);
    view /= view.w;
    vec4 world = view * inverse(VIEW);
    float range = length(view.xyz);
    float amount = clamp((range - FOGSTART) / max(FOGEXTENT, 0.001), 0.0, 1.0);
    float height = world.z + CAMPOS.z;
    float thinning = clamp(1.0 - (height - GLOBALFOG_HEIGHT) / max(GLOBALFOG_FADEDIST, 0.001), 0.0, 1.0);
    colour = vec4(FOGCOLOR, amount * thinning * GLOBALFOG_MAXALPHA);
}
}

technique Default
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = QuadVS;
        PixelShader = FogPS;
    }
}
