// One track point on the minimap: a quad whose POSITION is already in fractions of the level's fog rectangle
// (0 to 1 in x and y), drawn into "DIFFUSE" with the track texture "DIFFUSE" of its node, alpha-blended.
bool AllowInstancing = false;
texture TrackMap : DIFFUSE;
sampler2D TrackSampler = sampler_state { Texture = <TrackMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };

vertexshader PointVS
{
in vec3 POSITION0;
in vec2 TEXCOORD0;
out vec2 v_uv;
void main()
{
    gl_Position = vec4(POSITION0.xy * 2.0 - 1.0, 0.0, 1.0);
    v_uv = TEXCOORD0;
}
}

pixelshader PointPS
{
in vec2 v_uv;
out vec4 colour;
void main()
{
    colour = texture(TrackSampler, v_uv);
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
        VertexShader = PointVS;
        PixelShader = PointPS;
    }
}
