/*
 * Drives ErrorOr through a small chain, where Parse yields a length or an EINVAL failure and Twice
 * and Check hand it on with TRY, then checks error codes by layer and move-only values.
 */
#include "platform/ErrorOr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using plat::Error;
using plat::ErrorOr;

ErrorOr<int> Parse(const std::string& s)
{
    if (s.empty())
        return Error::FromErrno(EINVAL, "parse");
    return static_cast<int>(s.size());
}

ErrorOr<int> Twice(const std::string& s)
{
    // TRY leaves Twice at once when Parse failed, so the doubling sees only a real length: "abc"
    // gives 3, then 6.
    int n = TRY(Parse(s));
    return 2 * n;
}

ErrorOr<void> Check(const std::string& s)
{
    TRY(Twice(s));
    // There is no value to carry, so empty braces stand for success.
    return {};
}

TEST(ErrorOrTest, TryHandsTheFirstFailureUpAndTheValueOn)
{
    EXPECT_EQ(Twice("abc").Value(), 6);
    ErrorOr<int> bad = Twice("");
    ASSERT_TRUE(bad.IsError());
    EXPECT_EQ(bad.GetError().Code(), EINVAL);
    EXPECT_STREQ(bad.GetError().Step(), "parse");
    EXPECT_TRUE(Check("x").Ok());
    EXPECT_TRUE(Check("").IsError());
}

TEST(ErrorOrTest, AZeroErrnoIsStillAFailureAndLayerCodesKeepTheirLayer)
{
    Error zero = Error::FromErrno(0);
    EXPECT_EQ(zero.Code(), EIO);
    EXPECT_TRUE(Error::FromErrno(ENOSPC).IsDiskFull());

    Error hr = Error::FromLayer("hresult", -2147024784, "write sample");
    EXPECT_FALSE(hr.IsErrno());
    EXPECT_EQ(hr.ErrnoOr(EIO), EIO);
    EXPECT_EQ(hr.Describe(), "write sample: hresult -2147024784");
    // The same number from another layer is a different error.
    EXPECT_FALSE(hr == Error::FromLayer("oserr", -2147024784));
    EXPECT_NE(Error::FromErrno(ENOSPC, "write").Describe().find("write: "), std::string::npos);
}

TEST(ErrorOrTest, MoveOnlyValuesPassThrough)
{
    auto make = [](bool ok) -> ErrorOr<std::unique_ptr<int>> {
        if (!ok)
            return Error::FromErrno(ENOMEM);
        return std::make_unique<int>(7);
    };
    ErrorOr<std::unique_ptr<int>> r = make(true);
    ASSERT_TRUE(r.Ok());
    // The pointer has to be moved out of r, since a unique_ptr can't be copied.
    EXPECT_EQ(*r.ReleaseValue(), 7);
    EXPECT_EQ(make(false).GetError().Code(), ENOMEM);
}

} // namespace
