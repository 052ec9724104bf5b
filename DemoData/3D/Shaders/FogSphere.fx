// A fog sphere of the level: the shared unit sphere, scaled to the fog's size, drawn in the fog pass's
// "VolumetricFog" step over "FINALSCENE". Each pixel's view ray is cut by the sphere and ended at the scene point
// rebuilt from "GDEPTH" (0 where nothing was drawn: the ray goes on); the fog's colour FOGOBJCOLOR is laid over
// with an alpha of FOGOBJALPHA.x times the share of the sphere's diameter the ray crosses, so the fog thins toward
// its rim and where the ground cuts into it. Only the far side draws, as for the light points. FOGOBJALPHA.yz and
// ZMOVEDATA (the drift of the fog) are not drawn here.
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

vertexshader FogVS
{
in vec3 POSITION0;
out vec3 v_relative;
out vec4 v_clip;
out vec4 v_sphere;
void main()
{
    vec4 relative = vec4(POSITION0, 1.0) * WORLD;
    vec3 centre = (vec4(0.0, 0.0, 0.0, 1.0) * WORLD).xyz;
    v_sphere = vec4(centre, length((vec4(1.0, 0.0, 0.0, 1.0) * WORLD).xyz - centre));
    v_relative = relative.xyz;
    gl_Position = relative * VIEW * PROJECTION;
    v_clip = gl_Position;
}
}

pixelshader FogPS
{
in vec3 v_relative;
in vec4 v_clip;
in vec4 v_sphere;
out vec4 colour;
void main()
{
    vec3 centre = v_sphere.xyz;
    float radius = v_sphere.w;
    if (radius <= 0.0 || dot(v_relative - centre, v_relative) < 0.0)
        discard;
    vec2 ndc = v_clip.xy / v_clip.w;
    vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    float depth = texture(DepthSampler, uv).r;
    vec4 view = vec4(ndc, depth, 1.0) * inverse(PROJECTION);
    float scene = depth > 0.0 ? length(((view / view.w) * inverse(VIEW)).xyz) : 1.0e30;
    vec3 ray = normalize(v_relative);
    float middle = dot(ray, centre);
    float chord2 = middle * middle - dot(centre, centre) + radius * radius;
    if (chord2 <= 0.0)
        discard;
    float chord = sqrt(chord2);
    float near = max(middle - chord, 0.0);
    float far = min(middle + chord, scene);
    float crossed = clamp((far - near) / (2.0 * radius), 0.0, 1.0);
    colour = vec4(FOGOBJCOLOR, clamp(FOGOBJALPHA.x, 0.0, 1.0) * crossed);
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
        VertexShader = FogVS;
        PixelShader = FogPS;
    }
}
