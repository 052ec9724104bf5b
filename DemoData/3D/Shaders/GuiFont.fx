// The GUI's text: the quads of Gui.fx whose third texture coordinate names the page channel that holds the glyph
// (0 red, 1 green, 2 blue, 3 alpha). The glyph's coverage multiplies the vertex colour's alpha.
// Matrices hold the transpose of the renderer's column-vector matrices, so the position multiplies from the left.
bool AllowInstancing = false;
float4x4 WORLD : WORLD;
float4x4 PROJECTION : PROJECTION;
texture DiffuseMap : DIFFUSE;
sampler2D DiffuseSampler = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };

vertexshader GuiFontVS
{
in vec2 POSITION0;
in vec4 COLOR0;
in vec3 TEXCOORD0;
out vec4 v_colour;
out vec2 v_uv;
out float v_channel;
void main()
{
    gl_Position = vec4(POSITION0, 0.0, 1.0) * WORLD * PROJECTION;
    v_colour = COLOR0;
    v_uv = TEXCOORD0.xy;
    v_channel = TEXCOORD0.z;
}
}

pixelshader GuiFontPS
{
in vec4 v_colour;
in vec2 v_uv;
in float v_channel;
out vec4 colour;
void main()
{
    vec4 texel = texture(DiffuseSampler, v_uv);
    int channel = int(v_channel + 0.5);
    float coverage = channel == 0 ? texel.r : (channel == 1 ? texel.g : (channel == 2 ? texel.b : texel.a));
    colour = vec4(v_colour.rgb, v_colour.a * coverage);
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
        VertexShader = GuiFontVS;
        PixelShader = GuiFontPS;
    }
}
