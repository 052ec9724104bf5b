// A god ray of the level: the world's unit box, scaled and leant as the node gives it, drawn in the fog pass's
// "VolumetricFog" step and added over "FINALSCENE": a shaft of FOGOBJCOLOR whose faces glow with FOGOBJALPHA.x,
// strongest at the box's top and fading to nothing at its foot, hidden where the scene in "GDEPTH" is nearer than
// the face. ZMOVEDATA (the shaft's drift) is not drawn here.
string RenderStepSelect = "VolumetricFog";
bool AllowInstancing = false;
float4x4 WORLD : WORLD;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
float3 FOGOBJCOLOR : FOGOBJCOLOR;
float3 FOGOBJALPHA : FOGOBJALPHA;
float3 ZMOVEDATA : ZMOVEDATA;
texture DepthMap : GDEPTH;
sampler2D DepthSampler = sampler_state { Texture = <DepthMap>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };

vertexshader RayVS
{
in vec3 POSITION0;
out vec4 v_clip;
out float v_height;
void main()
{
    gl_Position = vec4(POSITION0, 1.0) * WORLD * VIEW * PROJECTION;
    v_clip = gl_Position;
    v_height = POSITION0.z + 0.5;
}
}

pixelshader RayPS
{
in vec4 v_clip;
in float v_height;
out vec4 colour;
void main()
{
    vec2 ndc = v_clip.xy / v_clip.w;
    vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    float depth = texture(DepthSampler, uv).r;
    if (depth > 0.0 && depth < v_clip.z / v_clip.w)
        discard;
    colour = vec4(FOGOBJCOLOR, 0.5 * clamp(FOGOBJALPHA.x, 0.0, 1.0) * clamp(v_height, 0.0, 1.0));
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
        DestBlend = One;
        VertexShader = RayVS;
        PixelShader = RayPS;
    }
}
