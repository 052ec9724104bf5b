#pragma once  // Tests/Support/ImageCompare.h
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Support/Image.h"

namespace TestSupport
{
// How far two images may differ: a pixel differs when one of its channels is more than channelThreshold apart, and
// the images match while at most differingShare (0 to 1) of their pixels differ. Name both at the call, as in
// ImageTolerance{.channelThreshold = 8, .differingShare = 0.001}.
struct ImageTolerance
{
    int channelThreshold = 0;
    double differingShare = 0.0;
};

struct ImageDifference
{
    bool sameSize = false;
    std::size_t differing = 0;  // pixels beyond the threshold
    int largest = 0;            // the largest channel difference seen
    Image picture;              // differing pixels red over a dimmed grey of the expected image; empty on a size clash
};
ImageDifference CompareImages(const Image& actual, const Image& expected, int channelThreshold);

// Whether every pixel of the image has the first one's colour (within a JPEG's rounding), as a frame never drawn
// has; false for an empty image.
bool IsUniform(const Image& image);

// Success while the images match within the tolerance. A uniform actual image against an expected one of more
// colours fails as a frame that was not drawn. On failure the actual image and the difference picture are
// written as <outputStem>.actual.png and <outputStem>.difference.png, and the message names both files.
testing::AssertionResult ImagesMatch(const Image& actual, const Image& expected, ImageTolerance tolerance,
                                     const std::filesystem::path& outputStem);

// Where a failed comparison of the suite's image of that name leaves its pictures: ImageFailures/<suite>/<name>
// beside the test executable.
std::filesystem::path FailureStem(const std::string& suite, const std::string& name);

// The golden Tests/Goldens/<suite>/<name>.png of the source tree, compared through ImagesMatch (failure pictures
// at FailureStem). With VARNHOLD_WRITE_GOLDENS=1 the actual image replaces
// the golden instead, and the result says so; a missing golden is a failure that names the variable.
testing::AssertionResult MatchesGolden(const Image& actual, const std::string& suite, const std::string& name,
                                       ImageTolerance tolerance);
}
