// The unit-type icon beside a unit's name, facing the camera like "GuiText3D" (overlay units, the anchor at
// (0.5, 0)): its quad ends just left of the text. Forward-alpha step only, without writing depth.
bool AllowInstancing = false;
string RenderStepSelect = "ForwardAlpha";
float4x4 WORLD : WORLD;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
texture DiffuseMap : DIFFUSE;
sampler2D DiffuseSampler = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };

vertexshader GuiIcon3DVS
{
in vec3 POSITION0;
in vec2 TEXCOORD0;
out vec2 v_uv;
void main()
{
    vec4 anchor = vec4(0.0, 0.0, 0.0, 1.0) * WORLD * VIEW;
    gl_Position = (anchor + vec4(POSITION0.x - 0.5, POSITION0.y, 0.0, 0.0)) * PROJECTION;
    v_uv = TEXCOORD0;
}
}

pixelshader GuiIcon3DPS
{
in vec2 v_uv;
out vec4 colour;
void main()
{
    colour = texture(DiffuseSampler, v_uv);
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
        VertexShader = GuiIcon3DVS;
        PixelShader = GuiIcon3DPS;
    }
}
