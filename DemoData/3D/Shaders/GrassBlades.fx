// The grass: one small star of three crossed quads (POSITION and NORMAL, three floats each, TEXCOORD four floats:
// u, v with v 1 at the foot, and the quad's direction) drawn once per blade. "Instanced" takes "GRASSPOS" per
// instance (half floats: the blade's offset from GRASSCENTERPOS, TEXCOORD3, and its weight w, 32 times the density
// plus a size step of 1 to 2.5) and WORLD (the Link's matrix, its rows as TEXCOORD4 to TEXCOORD7). Denser cells
// stand taller; the tips sway with the wind, the foot stays put. The blade texture GRASSCOLOR, cut out at half
// alpha, is tinted by GRASSMODULATECOLOR (0.5 leaves it as it is) and the ground colour under the blade
// (GROUNDCOLOR, spread over the world bound). "Default" draws one blade from the same values as parameters (it also
// names GRASSPOS and WORLD, which puts them into the effect's instance records).
// No shadow and no z pre-pass: the cascades and the pre-pass draw through "Depth" and "ZPrePass", which would put
// every instance on its Link's origin and ignore the cut-out. In the deferred pass's "Deferred" step the
// _DEFERRED_OUTPUT variant writes the tinted blade (alpha 1) and an upright normal into the G-buffer, which the
// scene's light then shades (without deferred shading "Deferred" draws the plain technique, the same colour
// unshaded); opaque, the blades stay out of the light, decal, fog, occlusion and forward steps.
string RenderStepShader = "Deferred=GrassBlades _DEFERRED_OUTPUT=1";
string RenderStepDiscard = "ShadowDepth|ZPrePass|Decals|LightPrePass|FinalZ|VolumetricFog|Weather|Occlusion|Outline|EyefishSky|ForwardAlpha";
half4 GRASSPOS : GRASSPOS < bool InstanceData = true; bool Float16 = true; >;
float4x4 WORLD : WORLD < bool InstanceData = true; >;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
float4 GRASSCENTERPOS : GRASSCENTERPOS;
float3 GRASSMODULATECOLOR : GRASSMODULATECOLOR;
float4 WORLDBOUND : WORLDBOUND;
float TIME : TIME;
float WINDSPEED : WINDSPEED;
float WINDSTRENGTH : WINDSTRENGTH;
texture BladeMap : GRASSCOLOR;
texture GroundMap : GROUNDCOLOR;
sampler2D BladeSampler = sampler_state { Texture = <BladeMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D GroundSampler = sampler_state { Texture = <GroundMap>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };

vertexshader GrassInstancedVS
{
in vec3 POSITION0;
in vec4 TEXCOORD0;
in vec4 TEXCOORD3;
in vec4 TEXCOORD4;
in vec4 TEXCOORD5;
in vec4 TEXCOORD6;
in vec4 TEXCOORD7;
out vec2 v_uv;
out vec2 v_ground;
void main()
{
    mat4 world = mat4(TEXCOORD4, TEXCOORD5, TEXCOORD6, TEXCOORD7);
    float density = floor(TEXCOORD3.w / 32.0);
    float size = TEXCOORD3.w - 32.0 * density;
    vec3 foot = GRASSCENTERPOS.xyz + TEXCOORD3.xyz;
    vec3 corner = POSITION0 * vec3(size, size, size * (0.6 + density / 127.0));
    float tip = 1.0 - TEXCOORD0.y;
    float phase = TIME * WINDSPEED + foot.x * 0.37 + foot.y * 0.29;
    corner.xy += tip * WINDSTRENGTH * vec2(sin(phase), cos(phase * 0.8));
    gl_Position = vec4(foot + corner, 1.0) * world * VIEW * PROJECTION;
    v_uv = TEXCOORD0.xy;
    vec2 extent = max(WORLDBOUND.zw - WORLDBOUND.xy, vec2(1.0));
    v_ground = (foot.xy - WORLDBOUND.xy) / extent;
}
}

vertexshader GrassVS
{
in vec3 POSITION0;
in vec4 TEXCOORD0;
out vec2 v_uv;
out vec2 v_ground;
void main()
{
    float density = floor(GRASSPOS.w / 32.0);
    float size = GRASSPOS.w - 32.0 * density;
    vec3 foot = GRASSCENTERPOS.xyz + GRASSPOS.xyz;
    vec3 corner = POSITION0 * vec3(size, size, size * (0.6 + density / 127.0));
    float tip = 1.0 - TEXCOORD0.y;
    float phase = TIME * WINDSPEED + foot.x * 0.37 + foot.y * 0.29;
    corner.xy += tip * WINDSTRENGTH * vec2(sin(phase), cos(phase * 0.8));
    gl_Position = vec4(foot + corner, 1.0) * WORLD * VIEW * PROJECTION;
    v_uv = TEXCOORD0.xy;
    vec2 extent = max(WORLDBOUND.zw - WORLDBOUND.xy, vec2(1.0));
    v_ground = (foot.xy - WORLDBOUND.xy) / extent;
}
}

pixelshader GrassPS
{
in vec2 v_uv;
in vec2 v_ground;
layout(location = 0) out vec4 colour;
#ifdef _DEFERRED_OUTPUT
layout(location = 1) out vec4 normalOut;
#endif
void main()
{
    vec4 blade = texture(BladeSampler, v_uv);
    if (blade.a < 0.5)
        discard;
    vec3 ground = texture(GroundSampler, v_ground).rgb;
    colour = vec4(blade.rgb * ground * GRASSMODULATECOLOR * 2.0, 1.0);
#ifdef _DEFERRED_OUTPUT
    normalOut = vec4(0.5, 0.5, 1.0, 1.0);
#endif
}
}

technique Default
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = GrassVS;
        PixelShader = GrassPS;
    }
}

technique Instanced
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = false;
        VertexShader = GrassInstancedVS;
        PixelShader = GrassPS;
    }
}
