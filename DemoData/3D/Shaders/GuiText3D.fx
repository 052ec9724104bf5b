// A line of text above a unit, facing the camera. The mesh is in overlay units: x along the camera's right, y up,
// the unit's anchor (the Link's position) at (0.5, 0), so the name (centred on 0.5) stands over the unit. One
// overlay unit is one level unit in the view, so the text shrinks with distance as the unit does. The third
// texture coordinate names the font page's channel that holds the glyph (0 red, 1 green, 2 blue, 3 alpha).
// Drawn in the forward-alpha step only, over the finished scene and without writing depth.
// Matrices hold the transpose of the renderer's column-vector matrices, so the position multiplies from the left.
bool AllowInstancing = false;
string RenderStepSelect = "ForwardAlpha";
float4x4 WORLD : WORLD;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
texture DiffuseMap : DIFFUSE;
sampler2D DiffuseSampler = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };

vertexshader GuiText3DVS
{
in vec3 POSITION0;
in vec3 TEXCOORD0;
out vec2 v_uv;
out float v_channel;
void main()
{
    vec4 anchor = vec4(0.0, 0.0, 0.0, 1.0) * WORLD * VIEW;
    gl_Position = (anchor + vec4(POSITION0.x - 0.5, POSITION0.y, 0.0, 0.0)) * PROJECTION;
    v_uv = TEXCOORD0.xy;
    v_channel = TEXCOORD0.z;
}
}

pixelshader GuiText3DPS
{
in vec2 v_uv;
in float v_channel;
out vec4 colour;
void main()
{
    vec4 texel = texture(DiffuseSampler, v_uv);
    int channel = int(v_channel);
    float coverage = channel == 0 ? texel.r : (channel == 1 ? texel.g : (channel == 2 ? texel.b : texel.a));
    colour = vec4(1.0, 1.0, 1.0, coverage);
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
        VertexShader = GuiText3DVS;
        PixelShader = GuiText3DPS;
    }
}
