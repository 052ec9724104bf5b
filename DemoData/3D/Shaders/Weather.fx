// One layer of falling weather: every particle's four corners share its point in the wrap-around box (POSITION,
// inside [V, 2V] with V the box's edge, twice the length of FORWARD.xyz). The point is moved by the layer's
// offset (POSITIONOFFEST, its y and z swapped), wrapped into the box, centred half a box ahead of the camera
// (FORWARD) and projected with WORLDVIEWPROJ; the corners (TEXCOORD0) open a quad of SIZESCALE.x, stretched
// towards where the point was a frame ago (VELOCITY, the same swap, through WORLDVIEWPROJPREV) into a streak.
// The "BLOB" texture shapes the drop; ALPHA fades the layer.
bool AllowInstancing = false;
float4x4 WORLDVIEWPROJ : WORLDVIEWPROJ;
float4x4 WORLDVIEWPROJPREV : WORLDVIEWPROJPREV;
float4 POSITIONOFFEST : POSITIONOFFEST;
float4 VELOCITY : VELOCITY;
float4 ALPHA : ALPHA;
float4 SIZESCALE : SIZESCALE;
float4 FORWARD : FORWARD;
texture BlobMap : BLOB;
sampler2D BlobSampler = sampler_state { Texture = <BlobMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };

vertexshader WeatherVS
{
in vec3 POSITION0;
in vec2 TEXCOORD0;
out vec2 v_uv;
void main()
{
    float volume = max(2.0 * length(FORWARD.xyz), 0.001);
    vec3 offset = POSITIONOFFEST.xzy;
    vec3 local = mod(POSITION0 - offset, volume) - 0.5 * volume + FORWARD.xyz;
    vec4 now = vec4(local, 1.0) * WORLDVIEWPROJ;
    vec4 before = vec4(local + VELOCITY.xzy, 1.0) * WORLDVIEWPROJPREV;
    vec2 side = vec2(TEXCOORD0.x - 0.5, 0.0) * SIZESCALE.x * now.w;
    gl_Position = mix(now, before, TEXCOORD0.y) + vec4(side, 0.0, 0.0);
    v_uv = TEXCOORD0;
}
}

pixelshader WeatherPS
{
in vec2 v_uv;
out vec4 colour;
void main()
{
    vec4 blob = texture(BlobSampler, v_uv);
    colour = vec4(1.0, 1.0, 1.0, blob.a * ALPHA.a);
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
        VertexShader = WeatherVS;
        PixelShader = WeatherPS;
    }
}
