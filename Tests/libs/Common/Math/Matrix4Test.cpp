/*
 * Checks the 4x4 float matrix operations against numbers worked by hand: product, transpose,
 * transforms of points and vectors, and the inverse. Matrices are written row by row and act on
 * column vectors, so a translation sits in the fourth column. Results that come out exact in float
 * are compared with EXPECT_EQ, while the inverses of general matrices go through ExpectNear.
 */
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Matrix4.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
// The outer array holds rows, so rows[r][c] lands in m[r][c]. Callers write an extra pair of
// braces because std::array wraps a built-in array.
Math::Matrix4 FromRows(const std::array<std::array<float, 4>, 4>& rows)
{
    Math::Matrix4 matrix;
    matrix.m = rows;
    return matrix;
}

// The tolerance is absolute and applies to each element; a failure prints its row and column.
void ExpectNear(const Math::Matrix4& actual, const Math::Matrix4& expected, float tolerance)
{
    for (int row = 0; row < 4; ++row)
    {
        for (int col = 0; col < 4; ++col)
            EXPECT_NEAR(actual.m[row][col], expected.m[row][col], tolerance) << row << ',' << col;
    }
}

TEST(Matrix4, ANewMatrixIsTheIdentity)
{
    const Math::Matrix4 identity = FromRows({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
    EXPECT_EQ(Math::Matrix4{}, identity);
}

TEST(Matrix4, MultiplyAppliesTheRightFactorFirst)
{
    const Math::Matrix4 translate = FromRows({{{1, 0, 0, 5}, {0, 1, 0, -2}, {0, 0, 1, 1}, {0, 0, 0, 1}}});
    const Math::Matrix4 scale = FromRows({{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}}});
    const Math::LocalVector3 p{1.0f, 1.0f, 1.0f};
    // The scale acts first: (1, 1, 1) becomes (2, 3, 4), then the move gives (7, 1, 5).
    EXPECT_EQ(Math::MultiplyMatrix4(translate, scale).TransformPoint(p), (Math::LocalVector3{7.0f, 1.0f, 5.0f}));
    // Here the move acts first: (6, -1, 2), then the scale gives (12, -3, 8).
    EXPECT_EQ(Math::MultiplyMatrix4(scale, translate).TransformPoint(p), (Math::LocalVector3{12.0f, -3.0f, 8.0f}));
}

TEST(Matrix4, TransposeReversesAProduct)
{
    const Math::Matrix4 a = FromRows({{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}});
    const Math::Matrix4 b = FromRows({{{2, 0, 1, 0}, {0, -1, 0, 3}, {1, 1, 1, 1}, {0, 2, 0, -2}}});
    EXPECT_EQ(Math::TransposeMatrix4(a).m[0], (std::array<float, 4>{1, 5, 9, 13}));
    EXPECT_EQ(Math::TransposeMatrix4(Math::MultiplyMatrix4(a, b)),
        Math::MultiplyMatrix4(Math::TransposeMatrix4(b), Math::TransposeMatrix4(a)));
}

TEST(Matrix4, TransformPointDividesByTheFourthComponent)
{
    // The fourth row copies z into w, as a perspective projection does.
    const Math::Matrix4 projection = FromRows({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}}});
    // w becomes z = 4, so (2, -6, 4) is divided by 4.
    EXPECT_EQ(projection.TransformPoint({2.0f, -6.0f, 4.0f}), (Math::LocalVector3{0.5f, -1.5f, 1.0f}));
    // The four-component version does not divide: w = 4 is returned beside the unscaled x, y and
    // z.
    EXPECT_EQ(Math::TransformVector4(projection, {2.0f, -6.0f, 4.0f, 1.0f}),
        (std::array<float, 4>{2.0f, -6.0f, 4.0f, 4.0f}));
}

TEST(Matrix4, InvertGivesTheInverseOfAGeneralMatrix)
{
    // The first and third matrices have a zero in the top left corner, so an elimination that
    // never swapped rows would divide by zero.
    const Math::Matrix4 matrices[] = {
        FromRows({{{0, -2, 0, 3}, {1.5f, 0, 0, -1}, {0, 0, 0.5f, 7}, {0, 0, 0, 1}}}),  // rotation, scale, move
        FromRows({{{2, 1, 0, 3}, {-1, 4, 2, 0}, {0.5f, 0, 3, 1}, {1, 2, -1, 5}}}),    // no zero pattern at all
        FromRows({{{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}}}),         // a permutation
    };
    for (const Math::Matrix4& matrix : matrices)
    {
        const Math::Matrix4 inverse = Math::InvertMatrix4(matrix);
        ExpectNear(Math::MultiplyMatrix4(matrix, inverse), Math::Matrix4{}, 1e-5f);
        ExpectNear(Math::MultiplyMatrix4(inverse, matrix), Math::Matrix4{}, 1e-5f);
    }
}

TEST(Matrix4, InvertOfASingularMatrixIsTheIdentity)
{
    // A determinant of 0.01 * 0.01 * 0.01 = 1e-6 already counts as singular, so uniformly tiny
    // scales give the identity, not a large inverse.
    const Math::Matrix4 singular[] = {
        FromRows({{{1, 2, 3, 4}, {0, 0, 0, 0}, {5, 6, 7, 8}, {1, 0, 1, 0}}}),           // a zero row
        FromRows({{{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 1}, {3, 0, 1, 2}}}),           // dependent rows
        FromRows({{{0.01f, 0, 0, 0}, {0, 0.01f, 0, 0}, {0, 0, 0.01f, 0}, {0, 0, 0, 1}}}),  // determinant ~1e-6
    };
    for (const Math::Matrix4& matrix : singular)
        EXPECT_EQ(Math::InvertMatrix4(matrix), Math::Matrix4{});

    // Just above the threshold the inverse is taken.
    const Math::Matrix4 small = FromRows({{{0.02f, 0, 0, 0}, {0, 0.01f, 0, 0}, {0, 0, 0.01f, 0}, {0, 0, 0, 1}}});
    // The determinant is now 0.02 * 0.01 * 0.01 = 2e-6, and the first element of the inverse is 1
    // / 0.02 = 50.
    EXPECT_NEAR(Math::InvertMatrix4(small).m[0][0], 50.0f, 1e-3f);
}
}
