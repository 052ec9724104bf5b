// The exploration fog over "FINALSCENE": a full-screen quad that rebuilds each texel's ground point from "GDEPTH"
// through the inverse view and projection (relative to CAMPOS), finds it in "FOGOFWAR" over WORLDBOUND
// (min x, min y, max x, max y) and darkens it: black at the explored density (green) where never seen, a lighter
// veil at the current density (red) where explored but not seen now; where nothing was drawn it leaves the sky.
bool AllowInstancing = false;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
float3 CAMPOS : CAMPOS;
float4 WORLDBOUND : WORLDBOUND;
float2 QUADOFFSET : QUADOFFSET;
texture DepthMap : GDEPTH;
texture FogMap : FOGOFWAR;
sampler2D DepthSampler = sampler_state { Texture = <DepthMap>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
sampler2D FogSampler = sampler_state { Texture = <FogMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };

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
    if (depth <= 0.0)  // nothing drawn there (the z pre-pass clears to 0): the sky stays clear
    {
        colour = vec4(0.0);
        return;
    }
    vec4 view = vec4(v_ndc, depth, 1.0) * inverse(PROJECTION);
    view /= view.w;
    vec3 world = (view * inverse(VIEW)).xyz + CAMPOS;
    vec2 size = max(WORLDBOUND.zw - WORLDBOUND.xy, vec2(0.001));
    vec2 fogUv = (world.xy - WORLDBOUND.xy) / size;
    vec4 fog = texture(FogSampler, fogUv);
    colour = vec4(0.0, 0.0, 0.0, max(fog.g, fog.r * 0.5));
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
