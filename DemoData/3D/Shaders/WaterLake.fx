// A lake: POSITION and NORMAL (three floats each, relative to the lake's centre) and TEXCOORD0 (two floats, the
// world x and y) per vertex, a flat surface over the hollow it fills. Drawn in the forward-alpha step over the
// lit scene: the water material's WATER_AMBIENT over a deep blue, more opaque where the view grazes the surface
// (a Fresnel term of WATER_FRESNELPOW) and with the sky colour added by WATER_REFLECTION. Positions arrive
// relative to the camera, so the eye ray is the position itself.
// "Instanced" takes WORLD per instance: its four rows arrive as TEXCOORD3 to TEXCOORD6 of the instance stream.
string RenderStepSelect = "ForwardAlpha";
float4x4 WORLD : WORLD < bool InstanceData = true; >;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
float3 SKYCOLOR : SKYCOLOR;
float4 WATER_AMBIENT : WATER_AMBIENT;
float WATER_REFLECTION : WATER_REFLECTION;
float WATER_FRESNELPOW : WATER_FRESNELPOW;

vertexshader WaterLakeVS
{
in vec3 POSITION0;
in vec3 NORMAL0;
in vec2 TEXCOORD0;
out vec3 v_relative;
void main()
{
    vec4 world = vec4(POSITION0, 1.0) * WORLD;
    gl_Position = world * VIEW * PROJECTION;
    v_relative = world.xyz;
}
}

vertexshader WaterLakeInstancedVS
{
in vec3 POSITION0;
in vec3 NORMAL0;
in vec2 TEXCOORD0;
in vec4 TEXCOORD3;
in vec4 TEXCOORD4;
in vec4 TEXCOORD5;
in vec4 TEXCOORD6;
out vec3 v_relative;
void main()
{
    vec4 world = vec4(POSITION0, 1.0) * mat4(TEXCOORD3, TEXCOORD4, TEXCOORD5, TEXCOORD6);
    gl_Position = world * VIEW * PROJECTION;
    v_relative = world.xyz;
}
}

pixelshader WaterLakePS
{
in vec3 v_relative;
out vec4 colour;
void main()
{
    float facing = abs(normalize(v_relative).z);
    float fresnel = pow(1.0 - facing, max(WATER_FRESNELPOW, 1.0));
    vec3 water = vec3(0.05, 0.2, 0.35) + 0.5 * WATER_AMBIENT.rgb + SKYCOLOR * WATER_REFLECTION * fresnel;
    colour = vec4(water, mix(0.6, 1.0, fresnel));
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
        VertexShader = WaterLakeVS;
        PixelShader = WaterLakePS;
    }
}

technique Instanced
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = WaterLakeInstancedVS;
        PixelShader = WaterLakePS;
    }
}
