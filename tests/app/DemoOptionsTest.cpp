// The demo's command line: what it accepts and what it refuses, and why.
#include "app/DemoOptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// One accepted command line and the options it must give; the two format fields default to empty,
// so a case without a file leaves them out.
struct TGoodCase
{
  const char* Name;
  Args Arguments;
  bool Help;
  std::optional<std::uint64_t> Seed;
  std::string Output, Screenshot;
  // Expected format names, in capitals as PNG, JPEG or BMP; empty when the matching file is not
  // given.
  std::string OutputFormat = {}, ScreenshotFormat = {};
};
void PrintTo(const TGoodCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class GoodCommandLine : public ::testing::TestWithParam<TGoodCase>
{
};

TEST_P(GoodCommandLine, GivesItsOptions)
{
  const TGoodCase C = GetParam();
  // ParseDemoOptions throws EDemoUsage for a refused line (see BadCommandLine), so reaching the
  // checks means the line was accepted.
  const TDemoOptions O = ParseDemoOptions(C.Arguments);
  EXPECT_EQ(O.Help, C.Help);
  // Seed is an optional, so an absent seed and --seed=0 compare as different results.
  EXPECT_EQ(O.Seed, C.Seed);
  EXPECT_EQ(O.OutputFile, C.Output);
  EXPECT_EQ(O.ScreenshotFile, C.Screenshot);
  EXPECT_EQ(O.OutputFormat, C.OutputFormat);
  EXPECT_EQ(O.ScreenshotFormat, C.ScreenshotFormat);
  // Batch is true exactly when a file is asked for: a seed alone, as in --seed 42, still opens the
  // window.
  EXPECT_EQ(O.Batch(), !C.Output.empty() || !C.Screenshot.empty());
}

// The format comes from the file's extension in any letter case (MAP.JPEG gives JPEG, w.Bmp gives
// BMP), and a dot in a folder name, as in dir.v2, does not count; after an equals sign, a value
// that looks like an option is taken as the file name.
INSTANTIATE_TEST_SUITE_P(
    DemoOptions, GoodCommandLine,
    ::testing::Values(
        TGoodCase{"Nothing", {}, false, {}, "", ""},
        TGoodCase{"Help", {"--help"}, true, {}, "", ""},
        TGoodCase{"ShortHelp", {"-h"}, true, {}, "", ""},
        TGoodCase{"SeedForTheWindow", {"--seed", "42"}, false, 42, "", ""},
        TGoodCase{"SeedZero", {"--seed=0"}, false, 0, "", ""},
        TGoodCase{"LargestSeed", {"--seed", "18446744073709551615"}, false, UINT64_MAX, "", ""},
        TGoodCase{"Output", {"--output", "map.png"}, false, {}, "map.png", "", "PNG"},
        TGoodCase{"OutputAndSeedAnyOrder", {"--seed", "9", "--output=a b.png"}, false, 9, "a b.png", "", "PNG"},
        TGoodCase{"Screenshot", {"--screenshot", "w.png", "--seed", "1"}, false, 1, "", "w.png", "", "PNG"},
        TGoodCase{"OutputAndScreenshot", {"--output", "m.png", "--screenshot", "w.png"}, false, {}, "m.png",
                  "w.png", "PNG", "PNG"},
        TGoodCase{"FileNamedLikeAnOptionAfterEquals", {"--output=--seed.png"}, false, {}, "--seed.png", "", "PNG"},
        TGoodCase{"Jpg", {"--output", "dir.v2/map.jpg"}, false, {}, "dir.v2/map.jpg", "", "JPEG"},
        TGoodCase{"JpegInCapitals", {"--output", "MAP.JPEG"}, false, {}, "MAP.JPEG", "", "JPEG"},
        TGoodCase{"BmpScreenshot", {"--screenshot", "w.Bmp"}, false, {}, "", "w.Bmp", "", "BMP"},
        TGoodCase{"MixedCasePng", {"--output", "./Map.pNg"}, false, {}, "./Map.pNg", "", "PNG"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// One refused command line and the exact message that EDemoUsage must carry.
struct TBadCase
{
  const char* Name;
  Args Arguments;
  const char* Message;
};
void PrintTo(const TBadCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class BadCommandLine : public ::testing::TestWithParam<TBadCase>
{
};

TEST_P(BadCommandLine, IsRefusedWithItsReason)
{
  const TBadCase C = GetParam();
  // An exception of another type is not caught here and fails the test; no exception at all is
  // reported as accepted.
  try {
    ParseDemoOptions(C.Arguments);
    ADD_FAILURE() << "accepted";
  } catch (const EDemoUsage& E) {
    // The whole message is compared, so any change of wording must be made in these cases too.
    EXPECT_EQ(E.Message(), C.Message);
  }
}

// The seed takes only plain digits up to 18446744073709551615, so a sign, trailing letters or one
// more than the maximum are all refused with the same message; --help does not end the parse
// early; and the hint about the equals form appears only for the file options, not for --seed.
INSTANTIATE_TEST_SUITE_P(
    DemoOptions, BadCommandLine,
    ::testing::Values(
        TBadCase{"UnknownOption", {"--colour"}, "unknown option '--colour'"},
        TBadCase{"UnknownShortOption", {"-x"}, "unknown option '-x'"},
        TBadCase{"StrayArgument", {"map.png"}, "unexpected argument 'map.png'"},
        TBadCase{"SeedWithoutValue", {"--seed"}, "--seed needs a value"},
        TBadCase{"SeedNotANumber", {"--seed", "abc"},
                 "--seed: 'abc' is not a whole number from 0 to 18446744073709551615"},
        TBadCase{"SeedNegative", {"--seed", "-1"},
                 "--seed: '-1' is not a whole number from 0 to 18446744073709551615"},
        TBadCase{"SeedWithSign", {"--seed=+1"},
                 "--seed: '+1' is not a whole number from 0 to 18446744073709551615"},
        TBadCase{"SeedTrailingJunk", {"--seed", "12x"},
                 "--seed: '12x' is not a whole number from 0 to 18446744073709551615"},
        TBadCase{"SeedTooLarge", {"--seed", "18446744073709551616"},
                 "--seed: '18446744073709551616' is not a whole number from 0 to 18446744073709551615"},
        TBadCase{"SeedEmpty", {"--seed="}, "--seed: '' is not a whole number from 0 to 18446744073709551615"},
        TBadCase{"SeedTwice", {"--seed", "1", "--seed", "1"}, "--seed given twice"},
        TBadCase{"OutputWithoutValue", {"--output"}, "--output needs a value"},
        TBadCase{"OutputEmpty", {"--output="}, "--output needs a file name"},
        TBadCase{"OutputTwice", {"--output", "a.png", "--output", "b.png"}, "--output given twice"},
        TBadCase{"ScreenshotWithoutValue", {"--seed", "1", "--screenshot"}, "--screenshot needs a value"},
        TBadCase{"HelpDoesNotHideAnError", {"--help", "--bogus"}, "unknown option '--bogus'"},
        // An option where the value belongs is not taken as the value.
        TBadCase{"OutputFollowedByAnOption", {"--output", "--seed", "3"},
                 "--output needs a value, but '--seed' is an option (for a file of that name write "
                 "--output=--seed)"},
        TBadCase{"ScreenshotFollowedByHelp", {"--screenshot", "-h"},
                 "--screenshot needs a value, but '-h' is an option (for a file of that name write "
                 "--screenshot=-h)"},
        TBadCase{"SeedFollowedByAnOption", {"--seed", "--output", "m.png"},
                 "--seed needs a value, but '--output' is an option"},
        // The extension chooses the format; there is no default.
        TBadCase{"UnknownExtension", {"--output", "map.gif"},
                 "--output: 'map.gif' does not end in .png, .jpg, .jpeg or .bmp (the extension chooses the image "
                 "format)"},
        TBadCase{"NoExtension", {"--output=map"},
                 "--output: 'map' does not end in .png, .jpg, .jpeg or .bmp (the extension chooses the image "
                 "format)"},
        TBadCase{"OnlyTheFolderHasAnExtension", {"--screenshot", "shots.png/window"},
                 "--screenshot: 'shots.png/window' does not end in .png, .jpg, .jpeg or .bmp (the extension "
                 "chooses the image format)"},
        TBadCase{"ExtensionAlone", {"--output", "map."},
                 "--output: 'map.' does not end in .png, .jpg, .jpeg or .bmp (the extension chooses the image "
                 "format)"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// The usage text must name every option and format, the 500 x 500 picture size, and the
// --output=-map.png form for a file name that starts with a dash.
TEST(DemoOptions, UsageExplainsEveryOption)
{
  const std::string U = DemoUsage();
  for (const char* Word : {"--output FILE", "--seed N", "--screenshot FILE", "--help", "PNG", "JPEG", "BMP", ".jpeg",
                           "500 x 500", "--output=-map.png"})
    EXPECT_THAT(U, ::testing::HasSubstr(Word));
}

} // namespace
