// A unit's gauge of two bars, facing the camera under its overlays: the shared unit quad's four points all sit at
// the origin and its texture coordinates place them, 1 unit wide and 0.3 high, centred on the anchor and just below
// it. The upper half is bar 0, the lower bar 1; each fills from the left up to its value with its start colour
// blending into its end colour, the FILL texture's brightness over it and the FRAME texture's rim on top.
// Forward-alpha step only, without writing depth.
bool AllowInstancing = false;
string RenderStepSelect = "ForwardAlpha";
float4x4 WORLD : WORLD;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
float3 StartColors[2] : GUIPANELSTARTCOLORS;
float3 EndColors[2] : GUIPANELENDCOLORS;
float Values[2] : GUIPANELVALUES;
texture FrameMap : FRAME;
texture FillMap : FILL;
sampler2D FrameSampler = sampler_state { Texture = <FrameMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D FillSampler = sampler_state { Texture = <FillMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };

vertexshader GuiPanel3DVS
{
in vec3 POSITION0;
in vec2 TEXCOORD0;
out vec2 v_uv;
void main()
{
    vec4 anchor = vec4(POSITION0, 1.0) * WORLD * VIEW;
    gl_Position = (anchor + vec4(TEXCOORD0.x - 0.5, -0.05 - 0.3 * TEXCOORD0.y, 0.0, 0.0)) * PROJECTION;
    v_uv = TEXCOORD0;
}
}

pixelshader GuiPanel3DPS
{
in vec2 v_uv;
out vec4 colour;
void main()
{
    int bar = v_uv.y < 0.5 ? 0 : 1;
    vec2 local = vec2(v_uv.x, fract(v_uv.y * 2.0));
    vec3 fill = mix(StartColors[bar], EndColors[bar], local.x) * texture(FillSampler, local).g;
    vec4 inside = local.x <= Values[bar] ? vec4(fill, 1.0) : vec4(0.0, 0.0, 0.0, 0.5);
    vec4 frame = texture(FrameSampler, local);
    colour = vec4(mix(inside.rgb, frame.rgb, frame.a), max(inside.a, frame.a));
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
        VertexShader = GuiPanel3DVS;
        PixelShader = GuiPanel3DPS;
    }
}
