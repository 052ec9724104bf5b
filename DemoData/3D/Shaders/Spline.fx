// A spline's ground-following strip (roads, paths): the ground's own triangles under the curve, per vertex
// POSITION (three floats, relative to the tile's Link), NORMAL (the ground normal's x and y as two half floats; z
// follows), BINORMAL and TANGENT (three floats: along and across the curve) and TEXCOORD0 (u across the strip, 0.5
// on the curve and 0 and 1 at its half-width; v the arc length over twice the width). The DIFFUSE family texture is
// repeated along v and laid over the ground where 0 <= u <= 1; the rest of the strip's triangles (up to 1.1 widths
// out, and vertices no segment reached, at 666) draws nothing. The ground below has the same positions, so the
// strip is pulled a little toward the camera by a depth bias. Effects are begun without saving the device's
// states, so the "Restore" pass puts the bias back to 0 after the strip: left set, it pulled every item drawn
// after the strip in the same step (the ground, the sea, the level meshes) toward the camera as well, and the
// ground then covered the strip again. In the deferred pass's "Deferred" step the _DEFERRED_OUTPUT variant
// writes the colour and the normal into the G-buffer; its depth comes from the "ZPrePass" effect.
bool AllowInstancing = false;
string RenderStepShader = "Deferred=Spline _DEFERRED_OUTPUT=1";
float4x4 WORLD : WORLD < bool InstanceData = true; >;
float4x4 VIEW : VIEW;
float4x4 PROJECTION : PROJECTION;
float SPLINE_LENGTH : SPLINE_LENGTH;
texture DiffuseMap : DIFFUSE;
sampler2D DiffuseSampler = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Clamp; AddressV = Wrap; };

vertexshader SplineVS
{
in vec3 POSITION0;
in vec2 NORMAL0;
in vec3 BINORMAL0;
in vec3 TANGENT0;
in vec2 TEXCOORD0;
out vec3 v_normal;
out vec2 v_uv;
void main()
{
    gl_Position = vec4(POSITION0, 1.0) * WORLD * VIEW * PROJECTION;
    v_normal = vec3(NORMAL0, sqrt(max(1.0 - dot(NORMAL0, NORMAL0), 0.0)));
    v_uv = TEXCOORD0;
}
}

pixelshader SplinePS
{
in vec3 v_normal;
in vec2 v_uv;
layout(location = 0) out vec4 colour;
#ifdef _DEFERRED_OUTPUT
layout(location = 1) out vec4 normalOut;
#endif
void main()
{
    if (v_uv.x < 0.0 || v_uv.x > 1.0)
        discard;
    vec3 c = texture(DiffuseSampler, v_uv).rgb;
    vec3 n = normalize(v_normal);
#ifdef _DEFERRED_OUTPUT
    colour = vec4(c, 1.0);
    normalOut = vec4(n * 0.5 + 0.5, 1.0);
#else
    vec3 light = normalize(vec3(0.4, 0.3, 1.0));
    colour = vec4(c * (0.25 + 0.75 * max(dot(n, light), 0.0)), 1.0);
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
        DepthBias = -0.0001;
        VertexShader = SplineVS;
        PixelShader = SplinePS;
    }
    pass Restore
    {
        DepthBias = 0;
    }
}
