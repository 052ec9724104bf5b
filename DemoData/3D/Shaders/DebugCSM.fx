// The shadow debug view of the cascades: the unit square of the debug views (POSITION two floats, COLOR,
// TEXCOORD two floats) placed by WORLD and PROJECTION, showing the light's depth in "CSM" (one float per texel,
// the cascades side by side) as grey, near dark and far light. DEBUG_SAMPLER names the sampler (CSM).
bool AllowInstancing = false;
float4x4 WORLD : WORLD;
float4x4 PROJECTION : PROJECTION;
texture CascadeMap : CSM;
sampler2D CSM = sampler_state { Texture = <CascadeMap>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };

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
#ifndef DEBUG_SAMPLER
#define DEBUG_SAMPLER CSM
#endif
void main()
{
    float depth = clamp(texture(DEBUG_SAMPLER, v_uv).r, 0.0, 1.0);
    colour = vec4(vec3(depth) * v_colour.rgb, 1.0);
}
#if 0
CSM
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
