// A light point of the level: the shared unit sphere, scaled to PLIGHT_SIZE and placed at PLIGHT_POS, drawn in the
// deferred pass's light step and added into "LIGHTACCU" over the sun. The scene point under each covered pixel is
// rebuilt from "GDEPTH" (clip z / w in red) and lit by PLIGHT_COLOR falling off to nothing at the radius, times the
// facing of its "GNORMAL" normal toward the light; pixels where nothing was drawn (normal alpha 0) stay dark.
// PLIGHT_COLOR holds red, blue, green and intensity in that order, as the level files keep the colour. Only the
// sphere's far side draws (its faces turned away from the camera), so each pixel is lit once, from outside the
// volume or inside it. Positions are relative to the camera, as WORLD gives them; PLIGHT_POS is absolute.
string RenderStepSelect = "LightPrePass";
bool AllowInstancing = false;
float4x4 WORLD : WORLD;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
float3 CAMPOS : CAMPOS;
float4 PLIGHT_COLOR : PLIGHT_COLOR;
float3 PLIGHT_POS : PLIGHT_POS;
float PLIGHT_SIZE : PLIGHT_SIZE;
texture DepthMap : GDEPTH;
texture NormalMap : GNORMAL;
sampler2D DepthSampler = sampler_state { Texture = <DepthMap>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
sampler2D NormalSampler = sampler_state { Texture = <NormalMap>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };

vertexshader LightVS
{
in vec3 POSITION0;
out vec3 v_relative;
out vec4 v_clip;
void main()
{
    vec4 relative = vec4(POSITION0, 1.0) * WORLD;
    v_relative = relative.xyz;
    gl_Position = relative * VIEW * PROJECTION;
    v_clip = gl_Position;
}
}

pixelshader LightPS
{
in vec3 v_relative;
in vec4 v_clip;
out vec4 colour;
void main()
{
    vec3 centre = PLIGHT_POS - CAMPOS;
    if (dot(v_relative - centre, v_relative) < 0.0)
        discard;
    vec2 ndc = v_clip.xy / v_clip.w;
    vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    vec4 texel = texture(NormalSampler, uv);
    if (texel.a <= 0.0)
        discard;
    vec4 view = vec4(ndc, texture(DepthSampler, uv).r, 1.0) * inverse(PROJECTION);
    vec3 point = ((view / view.w) * inverse(VIEW)).xyz;
    vec3 toLight = centre - point;
    float distance = length(toLight);
    float falloff = clamp(1.0 - distance / max(PLIGHT_SIZE, 0.001), 0.0, 1.0);
    vec3 normal = normalize(texel.rgb * 2.0 - 1.0);
    float facing = distance > 0.0001 ? max(dot(normal, toLight / distance), 0.0) : 1.0;
    vec3 light = vec3(PLIGHT_COLOR.x, PLIGHT_COLOR.z, PLIGHT_COLOR.y) * PLIGHT_COLOR.w;
    colour = vec4(light * falloff * falloff * facing, 1.0);
}
}

technique Default
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        VertexShader = LightVS;
        PixelShader = LightPS;
    }
}
