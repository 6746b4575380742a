/*
 * Allocates the pixels behind VideoPicture. Rows are padded to multiples of 64 bytes, the first
 * row is aligned to 64 bytes inside a larger block, and spare bytes follow the last row.
 */
#include "VideoPicture.h"

namespace tavlin::media
{

namespace
{
int alignedStride (int width)
{
    return (juce::jmax (1, width) * VideoPicture::bytesPerPixel + VideoPicture::rowAlignment - 1)
           / VideoPicture::rowAlignment * VideoPicture::rowAlignment;
}
} // namespace

VideoPicture::Pixels::Pixels (int w, int h)
    : width (juce::jmax (1, w)), height (juce::jmax (1, h)), stride (alignedStride (w))
{
    block.malloc ((size_t) stride * (size_t) height + (size_t) (rowAlignment + paddingBytes));
    const auto address = reinterpret_cast<uintptr_t> (block.get());
    // Skips 0 to 63 bytes to reach alignment; the extra rowAlignment bytes allocated cover the
    // skip.
    data = block.get() + (rowAlignment - address % rowAlignment) % rowAlignment;
}

VideoPicture::VideoPicture (int width, int height) : pixels (new Pixels (width, height)) {}

} // namespace tavlin::media
