// Drawn first in every frame with no geometry: its pass only puts the render states back to what the passes
// after it expect (depth test on, no blending, no culling), so no shader is needed.
bool AllowInstancing = false;
technique Default
{
    pass P0
    {
        ZEnable = true;
        CullMode = None;
        AlphaBlendEnable = false;
    }
}
