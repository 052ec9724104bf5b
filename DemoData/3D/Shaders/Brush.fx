// The editor's ground brush: a motion actor's ring (POSITION and COLOR0 per vertex, radius 0.5 about its Link)
// scaled by BRUSHSIZE and laid on the ground. Each point takes the height of "HEIGHTMAP" (one texel per map unit,
// the MAPWIDTH x MAPHEIGHT map centred on the origin) at its map position, the camera-relative WORLD plus CAMPOS,
// a tenth of a unit above it; BRUSHFEATHER (0 to 1) fades the ring. Drawn over the scene at half opacity.
float4x4 WORLD : WORLD;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
float3 CAMPOS : CAMPOS;
float BRUSHSIZE : BRUSHSIZE;
float BRUSHFEATHER : BRUSHFEATHER;
float MAPWIDTH : MAPWIDTH;
float MAPHEIGHT : MAPHEIGHT;
texture Height : HEIGHTMAP;
sampler2D HeightSampler = sampler_state { Texture = <Height>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
bool AllowInstancing = false;

vertexshader BrushVS
{
in vec3 POSITION0;
in vec4 COLOR0;
out vec4 v_colour;
void main()
{
    vec4 world = vec4(POSITION0 * BRUSHSIZE, 1.0) * WORLD;
    vec2 size = max(vec2(MAPWIDTH, MAPHEIGHT), vec2(1.0));
    vec2 map = (world.xy + CAMPOS.xy + 0.5 * size) / size;
    world.z = textureLod(HeightSampler, map, 0.0).r + 0.1 - CAMPOS.z;
    gl_Position = world * VIEW * PROJECTION;
    v_colour = vec4(COLOR0.rgb, COLOR0.a * clamp(1.0 - 0.5 * BRUSHFEATHER, 0.0, 1.0));
}
}

pixelshader BrushPS
{
in vec4 v_colour;
out vec4 colour;
void main()
{
    colour = vec4(v_colour.rgb, 0.5 * v_colour.a);
}
}

technique Default
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = BrushVS;
        PixelShader = BrushPS;
    }
}
