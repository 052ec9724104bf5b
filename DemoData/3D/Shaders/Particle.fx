// Particles as camera-facing sprites of a unit quad: POSITION (three floats, the corner in -0.5 .. 0.5) and TEXCOORD
// (two floats) per vertex. "Instanced" draws one quad per particle point from the instance stream, in this order:
// "PPOS" (the point in its Link's space and the sprite's angle, TEXCOORD3), "PSIZE" (half floats: sizes x, y, z and
// the global scale, TEXCOORD4), "PCOLOR" (the packed colour, bytes blue, green, red, alpha, COLOR3), "PUV" (half
// floats: the offset of the atlas cell or the scroll, TEXCOORD5) and "WORLD" (the Link's matrix, its rows as
// TEXCOORD6 to TEXCOORD9). The particles fill the first four with one copy; the camera writes WORLD per Link.
// The corner is laid out after VIEW, so a sprite faces the camera whatever the Link's rotation. The quad's
// texture coordinates span one atlas cell and the offset picks the cell (or scrolls; the coordinates wrap).
// "Default" draws one particle from the same values as parameters.
// Blended, so of the game's steps drawn only over the finished scene ("ForwardAlpha") and into the reflection
// ("Reflected"): the depth steps' effects would put every instance on its Link's origin, and the opaque steps would
// lay the sprites into the G-buffer and the light target. The others are named one by one rather than the two
// selected: a selection leaves out every step it does not name, also the own steps of a tool or a test that draws
// an effect alone (the scene check's), which would then draw no particle at all.
string RenderStepDiscard = "ZPrePass|Deferred|Decals|LightPrePass|ShadowDepth|FinalZ|Occlusion|Outline|VolumetricFog|EyefishSky|Weather|MiniMap";
float4 PPOS : PPOS < bool InstanceData = true; >;
half4 PSIZE : PSIZE < bool InstanceData = true; bool Float16 = true; >;
int4 PCOLOR : PCOLOR < bool InstanceData = true; bool UByte = true; >;
half2 PUV : PUV < bool InstanceData = true; bool Float16 = true; >;
float4x4 WORLD : WORLD < bool InstanceData = true; >;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
texture DiffuseMap : DIFFUSE;
sampler2D DiffuseSampler = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };

vertexshader ParticleInstancedVS
{
in vec3 POSITION0;
in vec2 TEXCOORD0;
in vec4 TEXCOORD3;
in vec4 TEXCOORD4;
in vec4 COLOR3;
in vec2 TEXCOORD5;
in vec4 TEXCOORD6;
in vec4 TEXCOORD7;
in vec4 TEXCOORD8;
in vec4 TEXCOORD9;
out vec4 v_colour;
out vec2 v_uv;
void main()
{
    mat4 world = mat4(TEXCOORD6, TEXCOORD7, TEXCOORD8, TEXCOORD9);
    vec4 centre = vec4(TEXCOORD3.xyz, 1.0) * world * VIEW;
    vec2 corner = POSITION0.xy * TEXCOORD4.xy * TEXCOORD4.w;
    float c = cos(TEXCOORD3.w);
    float s = sin(TEXCOORD3.w);
    centre.xy += vec2(corner.x * c - corner.y * s, corner.x * s + corner.y * c);
    gl_Position = centre * PROJECTION;
    v_colour = COLOR3.zyxw / 255.0;
    v_uv = TEXCOORD0 + TEXCOORD5;
}
}

vertexshader ParticleVS
{
in vec3 POSITION0;
in vec2 TEXCOORD0;
out vec4 v_colour;
out vec2 v_uv;
void main()
{
    vec4 centre = vec4(PPOS.xyz, 1.0) * WORLD * VIEW;
    vec2 corner = POSITION0.xy * PSIZE.xy * PSIZE.w;
    float c = cos(PPOS.w);
    float s = sin(PPOS.w);
    centre.xy += vec2(corner.x * c - corner.y * s, corner.x * s + corner.y * c);
    gl_Position = centre * PROJECTION;
    v_colour = vec4(PCOLOR.zyxw) / 255.0;
    v_uv = TEXCOORD0 + PUV;
}
}

pixelshader ParticlePS
{
in vec4 v_colour;
in vec2 v_uv;
out vec4 colour;
void main()
{
    colour = v_colour * texture(DiffuseSampler, v_uv);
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
        VertexShader = ParticleVS;
        PixelShader = ParticlePS;
    }
}

technique Instanced
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = ParticleInstancedVS;
        PixelShader = ParticlePS;
    }
}
