/*
 * Compares pictures pixel by pixel and turns the outcome into a gtest result that explains itself.
 * MatchesGolden locates the stored picture and either overwrites it or passes it to ImagesMatch,
 * which holds the counts from CompareImages against the tolerance and writes pictures only on
 * failure. The channel threshold decides whether one pixel counts as different, the share how many
 * such pixels may pass. In write mode nothing is compared, so a run that writes goldens says
 * nothing about whether the drawing is right.
 */
#include "Support/ImageCompare.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Support/TestPaths.h"

namespace TestSupport
{
ImageDifference CompareImages(const Image& actual, const Image& expected, int channelThreshold)
{
    ImageDifference result;
    // The buffer lengths are compared as well as the dimensions, since the loop below indexes both
    // buffers with the pixel count of the expected one.
    result.sameSize = actual.width == expected.width && actual.height == expected.height &&
                      actual.rgba.size() == expected.rgba.size();
    if (!result.sameSize)
        return result;
    // The copy supplies the dimensions and a buffer of the right length; the loop then overwrites
    // its pixels.
    result.picture = expected;
    const std::size_t pixels = expected.rgba.size() / 4;
    for (std::size_t i = 0; i < pixels; ++i)
    {
        const std::uint8_t* a = actual.rgba.data() + i * 4;
        const std::uint8_t* e = expected.rgba.data() + i * 4;
        int largest = 0;
        for (int c = 0; c < 4; ++c)
            largest = std::max(largest, std::abs(int(a[c]) - int(e[c])));
        // This also records differences within the threshold. For 10, 20, 30 against 14, 20, 21
        // with equal alpha the pixel's largest is 9: it counts as differing at a threshold of 8,
        // but not at 9.
        result.largest = std::max(result.largest, largest);
        std::uint8_t* out = result.picture.rgba.data() + i * 4;
        if (largest > channelThreshold)
        {
            ++result.differing;
            out[0] = 255;
            out[1] = 0;
            out[2] = 0;
        }
        else
        {
            // Dimmed, so the red marks stand out whatever the image shows.
            const auto grey = std::uint8_t((int(e[0]) * 77 + int(e[1]) * 150 + int(e[2]) * 29) / 256 / 3);
            // The weights add up to 256, so white comes to 255 before the division by 3 and 85
            // after it, the brightest grey the picture can hold.
            out[0] = out[1] = out[2] = grey;
        }
        // Opaque even where alpha was what differed, so that the marks stay visible in a viewer.
        out[3] = 255;
    }
    return result;
}

namespace
{
// How far a channel may stray from the first pixel's in an image of one colour (a JPEG's blocks may round it).
constexpr int UNIFORM_SPREAD = 2;
}

// Each pixel is held against the first one, not its neighbour, so a slow gradient is not uniform.
// With a first value of 100, 98 and 102 pass and 103 does not. Alpha is left out of the test.
bool IsUniform(const Image& image)
{
    if (image.Empty())
        return false;
    const std::uint8_t* first = image.At(0, 0);
    for (int y = 0; y < image.height; ++y)
    {
        for (int x = 0; x < image.width; ++x)
        {
            const std::uint8_t* pixel = image.At(x, y);
            for (int c = 0; c < 3; ++c)
            {
                if (std::abs(int(pixel[c]) - int(first[c])) > UNIFORM_SPREAD)
                    return false;
            }
        }
    }
    return true;
}

testing::AssertionResult ImagesMatch(const Image& actual, const Image& expected, ImageTolerance tolerance,
                                     const std::filesystem::path& outputStem)
{
    // Without this, two empty images would agree in size and the share below would be 0 divided by
    // 0; the undrawn-frame message also needs a first pixel to read.
    if (actual.Empty())
        return testing::AssertionFailure() << "the actual image is empty";
    const ImageDifference difference = CompareImages(actual, expected, tolerance.channelThreshold);
    const std::size_t pixels = std::size_t(actual.width) * std::size_t(actual.height);
    const double share = difference.sameSize ? double(difference.differing) / double(pixels) : 1.0;
    // Size is tested apart from the share, because a tolerance of 1.0 would otherwise accept the
    // 1.0 given to a size clash.
    if (difference.sameSize && share <= tolerance.differingShare)
        return testing::AssertionSuccess();

    // The suffix is appended rather than swapped for an extension, so a stem such as frame.png.out
    // keeps its whole name.
    const std::filesystem::path actualPath = outputStem.string() + ".actual.png";
    const std::filesystem::path differencePath = outputStem.string() + ".difference.png";
    testing::AssertionResult failure = testing::AssertionFailure();
    // A capture of one colour where the expected picture has more is a frame that was never drawn (a window read
    // before its first present), not a picture drawn wrong.
    if (IsUniform(actual) && !IsUniform(expected))
    {
        // This path returns early and writes no difference picture. An expected image of one
        // colour does not come here, so a wrong flat colour is reported as an ordinary mismatch.
        const std::uint8_t* colour = actual.At(0, 0);
        return failure << "the frame was not drawn: every pixel is " << int(colour[0]) << ", " << int(colour[1])
                       << ", " << int(colour[2])
                       << "; actual: " << (WritePng(actualPath, actual) ? actualPath.string() : "(not written)");
    }
    if (!difference.sameSize)
        failure << "size " << actual.width << " x " << actual.height << ", expected " << expected.width << " x "
                << expected.height;
    else
        failure << difference.differing << " of " << pixels << " pixels differ by more than "
                << tolerance.channelThreshold << " (largest " << difference.largest << "), " << share * 100.0
                << "% where " << tolerance.differingShare * 100.0 << "% is allowed";
    failure << "; actual: " << (WritePng(actualPath, actual) ? actualPath.string() : "(not written)");
    if (difference.sameSize)
        failure << ", difference: "
                << (WritePng(differencePath, difference.picture) ? differencePath.string() : "(not written)");
    return failure;
}

std::filesystem::path FailureStem(const std::string& suite, const std::string& name)
{
    return std::filesystem::path(FromTestBinary(".")) / "ImageFailures" / suite / name;
}

testing::AssertionResult MatchesGolden(const Image& actual, const std::string& suite, const std::string& name,
                                       ImageTolerance tolerance)
{
    const std::filesystem::path golden =
        std::filesystem::path(FromTestBinary(VARNHOLD_SOURCE_DIR)) / "Tests" / "Goldens" / suite / (name + ".png");
    const char* write = std::getenv("VARNHOLD_WRITE_GOLDENS");
    // Only the exact value 1 switches to writing; unset, 0 or true all compare.
    if (write != nullptr && std::strcmp(write, "1") == 0)
    {
        // An empty actual image ends here too, since WritePng refuses it before touching the file,
        // and the old golden stays.
        if (!WritePng(golden, actual))
            return testing::AssertionFailure() << "cannot write the golden " << golden.string();
        return testing::AssertionSuccess() << "golden written: " << golden.string();
    }
    Image expected;
    std::string error;
    // A golden that exists but cannot be decoded gets the same message; error carries the path and
    // the reason that tell the cases apart.
    if (!LoadImage(golden, expected, error))
        return testing::AssertionFailure() << "no golden (" << error
                                           << "); run with VARNHOLD_WRITE_GOLDENS=1 to write it";
    return ImagesMatch(actual, expected, tolerance, FailureStem(suite, name));
}
}
