// zrnb end to end: the built program runs on files in a temporary folder, and
// its output is checked against a Gaussian model computed here directly
// (sample means, covariances with divisor N - 1, explicit inverses and
// determinants), not against anything the program printed before.
#include "ToolFixtures.h"
#include "tools/ZRNBCommands.h"
#include "platform/ComponentText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace ToolFixtures;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// The path of the built zrnb program, given by the build.
const std::string ZrnbFile = ZRNB_FILE;

/// Eigenvalues of a covariance are raised to this before use.
constexpr double EigenFloor = 1.192092896E-07;

// ---------------------------------------------------------------------------
// The reference model
// ---------------------------------------------------------------------------

/// A labelled sample as the files hold it: features as written, the label as
/// written and as zrnb must print it.
struct TSample
{
  std::vector<std::string> Features;
  std::string Label;
};

/// One class: mean, covariance inverse and log-determinant, computed from the
/// values the texts read as.
struct TRefClass
{
  // The label's numeric value, so that labels written differently but reading as the same double,
  // such as "1.0" and "1", make one class.
  double Label = 0.0;
  std::vector<double> Mean;
  std::vector<std::vector<double>> Inverse;
  double LogDet = 0.0;
};

// Reads the text with strtod and no error check; every text the tests pass here is a number.
double Value(const std::string& AText)
{
  return std::strtod(AText.c_str(), nullptr);
}

/// Classes in order of first appearance. One or two features: the 1 x 1 and
/// 2 x 2 inverses and determinants in closed form.
std::vector<TRefClass> ReferenceModel(const std::vector<TSample>& ATrain)
{
  // Classes are looked up by numeric label and created in order of first appearance; Members[C]
  // collects the feature vectors of class C.
  std::vector<TRefClass> Classes;
  std::vector<std::vector<std::vector<double>>> Members;
  for (const TSample& S : ATrain) {
    const double L = Value(S.Label);
    std::size_t C = 0;
    while (C < Classes.size() && Classes[C].Label != L)
      ++C;
    if (C == Classes.size()) {
      Classes.push_back({L, {}, {}, 0.0});
      Members.emplace_back();
    }
    std::vector<double> X;
    for (const std::string& F : S.Features)
      X.push_back(Value(F));
    Members[C].push_back(X);
  }
  // The width comes from the first sample, so ATrain must not be empty and every sample must have
  // the same number of features.
  const std::size_t N = ATrain.front().Features.size();
  for (std::size_t C = 0; C < Classes.size(); ++C) {
    const auto& M = Members[C];
    const double Count = static_cast<double>(M.size());
    std::vector<double> Mean(N, 0.0);
    // The mean is accumulated as each value divided by the count rather than as a sum divided
    // once.
    for (const auto& X : M)
      for (std::size_t I = 0; I < N; ++I)
        Mean[I] += X[I] / Count;
    std::vector<std::vector<double>> Cov(N, std::vector<double>(N, 0.0));
    // A class of one sample keeps a zero covariance; with one feature the floor below then gives
    // it variance EigenFloor.
    if (M.size() > 1)
      for (const auto& X : M)
        for (std::size_t I = 0; I < N; ++I)
          for (std::size_t J = 0; J < N; ++J)
            Cov[I][J] += (X[I] - Mean[I]) * (X[J] - Mean[J]) / (Count - 1);
    TRefClass& R = Classes[C];
    R.Mean = Mean;
    // Only one or two features are handled: a floored variance for one, the closed-form 2 x 2
    // inverse and determinant for two.
    if (N == 1) {
      const double V = std::max(Cov[0][0], EigenFloor);
      R.Inverse = {{1.0 / V}};
      R.LogDet = std::log(V);
    } else {
      // The covariance is symmetric, so Cov[1][0] equals B and the inverse of [[A, B], [B, D]] is
      // [[D, -B], [-B, A]] divided by AD - B².
      const double A = Cov[0][0], B = Cov[0][1], D = Cov[1][1];
      const double Det = A * D - B * B; // the data sets here are never degenerate
      R.Inverse = {{D / Det, -B / Det}, {-B / Det, A / Det}};
      R.LogDet = std::log(Det);
    }
  }
  return Classes;
}

/// ln det(Sigma) + (mu - x)' Sigma^-1 (mu - x).
double Score(const TRefClass& AClass, const std::vector<double>& AX)
{
  // Q is the quadratic form; the lower the score, the more likely the class. Example: one feature,
  // mean 2, variance 0.25 (inverse 4), x = 3: Q = 1 · 4 · 1 = 4 and the score is ln 0.25 + 4 ≈
  // 2.61.
  double Q = 0.0;
  for (std::size_t I = 0; I < AX.size(); ++I)
    for (std::size_t J = 0; J < AX.size(); ++J)
      Q += (AClass.Mean[I] - AX[I]) * AClass.Inverse[I][J] * (AClass.Mean[J] - AX[J]);
  return AClass.LogDet + Q;
}

std::vector<double> Scores(const std::vector<TRefClass>& AModel, const std::vector<std::string>& AFeatures)
{
  std::vector<double> X, S;
  for (const std::string& F : AFeatures)
    X.push_back(Value(F));
  for (const TRefClass& C : AModel)
    S.push_back(Score(C, X));
  return S;
}

// The strict comparison keeps the lowest index on a tie.
std::size_t Best(const std::vector<double>& AScores)
{
  std::size_t B = 0;
  for (std::size_t I = 1; I < AScores.size(); ++I)
    if (AScores[I] < AScores[B])
      B = I;
  return B;
}

/// The printed label of each class, in class order.
std::vector<std::string> PrintedLabels(const std::vector<TSample>& ATrain, const std::map<std::string, std::string>& APrint)
{
  // Seen removes duplicates by numeric value, as ReferenceModel does, so the names come in the
  // same class order; APrint.at throws for a written label missing from the map.
  std::vector<std::string> Out;
  std::vector<double> Seen;
  for (const TSample& S : ATrain) {
    const double L = Value(S.Label);
    if (std::find(Seen.begin(), Seen.end(), L) == Seen.end()) {
      Seen.push_back(L);
      Out.push_back(APrint.at(S.Label));
    }
  }
  return Out;
}

// ---------------------------------------------------------------------------
// Data sets
// ---------------------------------------------------------------------------

struct TDataSet
{
  std::vector<TSample> Train;
  std::vector<std::vector<std::string>> Probes;
  std::map<std::string, std::string> Print; // label as written -> as printed
};

/// One feature, three classes met in the order 2.5, 1, -10; the last has a
/// single sample (a zero variance, raised to the floor).
TDataSet OneFeature()
{
  TDataSet D;
  // Class 2.50 holds 10, 12 and 14 (mean 12, variance 4); class 1.0 holds 1 to 4 (mean 2.5,
  // variance 5/3); class -1e1 holds 5 alone.
  D.Train = {{{"10"}, "2.50"}, {{"1"}, "1.0"}, {{"2"}, "1.0"}, {{"5"}, "-1e1"}, {{"12"}, "2.50"},
             {{"3"}, "1.0"},   {{"4"}, "1.0"}, {{"14"}, "2.50"}};
  D.Probes = {{"0"}, {"2.5"}, {"5"}, {"6"}, {"9"}, {"13"}, {"20"}, {"-3.75"}, {"5.01"}};
  // Labels print without trailing zeros or exponent: "2.50" as 2.5, "1.0" as 1, "-1e1" as -10.
  D.Print = {{"2.50", "2.5"}, {"1.0", "1"}, {"-1e1", "-10"}};
  return D;
}

// Four decimals; the reference then reads the same text zrnb reads, so both work on identical
// doubles.
std::string Fixed(double AValue)
{
  char Buf[32];
  std::snprintf(Buf, sizeof Buf, "%.4f", AValue);
  return Buf;
}

/// Two features, three overlapping classes with full covariances; probes
/// near a decision boundary (where rounding could decide) are left out.
TDataSet TwoFeatures(unsigned ASeed)
{
  // A fixed seed makes each data set reproducible; the tests pass different seeds so they do not
  // all use the same data.
  std::mt19937 Gen(ASeed);
  std::normal_distribution<double> Normal(0.0, 1.0);
  const char* Labels[3] = {"7", "-0.250", "1e3"};
  const double Centre[3][2] = {{0, 0}, {3, 1}, {1, 3}};
  // A sample of class C is Centre[C] + Mix[C] · (Z0, Z1) with standard normal Z, so its covariance
  // is Mix · Mixᵀ and the two features are correlated.
  const double Mix[3][2][2] = {{{1.0, 0.3}, {0.0, 0.8}}, {{0.7, -0.4}, {0.2, 1.2}}, {{1.5, 0.0}, {0.5, 0.6}}};
  TDataSet D;
  D.Print = {{"7", "7"}, {"-0.250", "-0.25"}, {"1e3", "1000"}};
  // 40 rounds of the three classes in turn give 120 samples, and the first appearances are in the
  // order 7, -0.250, 1e3.
  for (int K = 0; K < 40; ++K)
    for (int C = 0; C < 3; ++C) {
      const double Z0 = Normal(Gen), Z1 = Normal(Gen);
      D.Train.push_back({{Fixed(Centre[C][0] + Mix[C][0][0] * Z0 + Mix[C][0][1] * Z1),
                          Fixed(Centre[C][1] + Mix[C][1][0] * Z0 + Mix[C][1][1] * Z1)},
                         Labels[C]});
    }
  const std::vector<TRefClass> Model = ReferenceModel(D.Train);
  std::uniform_real_distribution<double> Plane(-3.0, 6.0);
  // Probes are uniform over [-3, 6) in both features; one is kept only if the second-best score
  // exceeds the best by more than 1e-6 times max(1, |best|), e.g. a gap of at least 1e-5 when the
  // best score is 10.
  while (D.Probes.size() < 60) {
    const std::vector<std::string> P{Fixed(Plane(Gen)), Fixed(Plane(Gen))};
    std::vector<double> S = Scores(Model, P);
    const double B = S[Best(S)];
    // After sorting, S[0] is the best score B and S[1] the runner-up.
    std::sort(S.begin(), S.end());
    if (S[1] - B > 1e-6 * std::max(1.0, std::fabs(B)))
      D.Probes.push_back(P);
  }
  return D;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

/// How a file is written: where the label goes, the line end, decoration.
struct TLayout
{
  int LabelColumn = -1; // -1: last
  std::string LineEnd = "\n";
  std::string Header = ""; // a first line, if any (without its end)
  bool Blanks = false;  // blank lines and spaces around the fields
  std::string Separator = ",";
};

// Inserts the label at LabelColumn, or appends it for -1; with Blanks, rows 0, 3, 6, ... are
// preceded by a line of a space and a tab and then an empty line, and every field is written as "
// F" followed by a tab.
std::string Labelled(const std::vector<TSample>& ARows, const TLayout& ALayout = {})
{
  std::string T;
  if (!ALayout.Header.empty())
    T += ALayout.Header + ALayout.LineEnd;
  for (std::size_t R = 0; R < ARows.size(); ++R) {
    std::vector<std::string> F = ARows[R].Features;
    const std::size_t At = ALayout.LabelColumn < 0 ? F.size() : static_cast<std::size_t>(ALayout.LabelColumn);
    F.insert(F.begin() + static_cast<std::ptrdiff_t>(At), ARows[R].Label);
    if (ALayout.Blanks && R % 3 == 0)
      T += " \t" + ALayout.LineEnd + ALayout.LineEnd;
    for (std::size_t I = 0; I < F.size(); ++I)
      T += (I ? ALayout.Separator : "") + (ALayout.Blanks ? " " + F[I] + "\t" : F[I]);
    T += ALayout.LineEnd;
  }
  return T;
}

// With Blanks, an empty line precedes rows 1, 5, 9, ..., and each field gets two leading spaces.
std::string Unlabelled(const std::vector<std::vector<std::string>>& ARows, const TLayout& ALayout = {})
{
  std::string T;
  if (!ALayout.Header.empty())
    T += ALayout.Header + ALayout.LineEnd;
  for (std::size_t R = 0; R < ARows.size(); ++R) {
    if (ALayout.Blanks && R % 4 == 1)
      T += ALayout.LineEnd;
    for (std::size_t I = 0; I < ARows[R].size(); ++I)
      T += (I ? ALayout.Separator : "") + (ALayout.Blanks ? "  " + ARows[R][I] : ARows[R][I]);
    T += ALayout.LineEnd;
  }
  return T;
}

// ---------------------------------------------------------------------------
// Checks of predict's output
// ---------------------------------------------------------------------------

/// Every line: the label of the smallest reference score and, with AScores,
/// the scores themselves, each printed with 17 significant digits.
void ExpectPredictions(const std::string& AOut, const TDataSet& AData, bool AScores)
{
  // The output must hold one line per probe and end with a line end unless empty; each score must
  // be within 1e-9 relative of the reference and read back as exactly its %.17g text, so that 0.1,
  // for example, must appear as 0.10000000000000001.
  const std::vector<TRefClass> Model = ReferenceModel(AData.Train);
  const std::vector<std::string> Names = PrintedLabels(AData.Train, AData.Print);
  const std::vector<std::string> L = Lines(AOut);
  ASSERT_EQ(L.size(), AData.Probes.size()) << AOut;
  ASSERT_TRUE(AOut.empty() || AOut.back() == '\n');
  for (std::size_t R = 0; R < L.size(); ++R) {
    const std::vector<double> Want = Scores(Model, AData.Probes[R]);
    const std::vector<std::string> F = Fields(L[R]);
    ASSERT_EQ(F.size(), AScores ? 1 + Want.size() : 1) << "line " << R + 1 << ": " << L[R];
    EXPECT_EQ(F[0], Names[Best(Want)]) << "line " << R + 1;
    for (std::size_t C = 0; AScores && C < Want.size(); ++C) {
      const double Got = Value(F[C + 1]);
      EXPECT_NEAR(Got, Want[C], 1e-9 * std::max(1.0, std::fabs(Want[C]))) << "line " << R + 1 << " class " << C;
      char Printed[40];
      std::snprintf(Printed, sizeof Printed, "%.17g", Got);
      EXPECT_EQ(F[C + 1], Printed) << "line " << R + 1 << " class " << C << ": not 17 significant digits";
    }
  }
}

class Zrnb : public ::testing::Test
{
protected:
  // Files go into the fixture's folder, which RunZrnb also makes the program's working directory,
  // so the relative names in the arguments resolve there.
  void Put(const std::string& AName, const std::string& AText) { WriteFile(FDir / AName, AText); }
  TRunResult RunZrnb(const std::vector<std::string>& AArgs, const TRunOptions& AOptions = {})
  {
    return RunProgram(ZrnbFile, AArgs, FDir.Path(), AOptions);
  }

  TTempFolder FDir;
};

/// A finished run with nothing on standard error.
void ExpectDone(const TRunResult& ARun)
{
  EXPECT_EQ(ARun.Status, 0) << ARun.Err;
  EXPECT_EQ(ARun.Err, "");
}

// ---------------------------------------------------------------------------
// predict
// ---------------------------------------------------------------------------

TEST_F(Zrnb, PredictsOneFeatureInClosedFormPastAHeader)
{
  const TDataSet D = OneFeature();
  Put("train.csv", Labelled(D.Train, {.Header = "value,label"}));
  Put("input.csv", Unlabelled(D.Probes, {.Header = "value"}));
  const TRunResult R = RunZrnb({"predict", "--train", "train.csv", "--scores", "input.csv"});
  ExpectDone(R);
  ExpectPredictions(R.Out, D, true);
  // The lone sample's class wins at its sample, and no longer 0.01 away.
  EXPECT_THAT(Lines(R.Out)[2], StartsWith("-10,"));
  EXPECT_THAT(Lines(R.Out)[8], StartsWith("1,"));
}

TEST_F(Zrnb, PredictsTwoFeaturesLikeTheDirectGaussian)
{
  const TDataSet D = TwoFeatures(3);
  Put("train.csv", Labelled(D.Train));
  Put("input.csv", Unlabelled(D.Probes));
  const TRunResult WithScores = RunZrnb({"predict", "--train", "train.csv", "--scores", "input.csv"});
  ExpectDone(WithScores);
  ExpectPredictions(WithScores.Out, D, true);
  // The option's value may also follow an equals sign.
  const TRunResult LabelsOnly = RunZrnb({"predict", "--train=train.csv", "input.csv"});
  ExpectDone(LabelsOnly);
  ExpectPredictions(LabelsOnly.Out, D, false);
}

class ZrnbLabelColumn : public Zrnb, public ::testing::WithParamInterface<int>
{
};

TEST_P(ZrnbLabelColumn, SelectsTheLabel)
{
  const TDataSet D = TwoFeatures(5);
  // Column 2 is the last of three, the same place as the default; columns 0 and 1 put the label
  // before or between the features.
  Put("train.csv", Labelled(D.Train, {.LabelColumn = GetParam()}));
  Put("input.csv", Unlabelled(D.Probes));
  const TRunResult R =
      RunZrnb({"predict", "--label-column", std::to_string(GetParam()), "--train", "train.csv", "--scores", "input.csv"});
  ExpectDone(R);
  ExpectPredictions(R.Out, D, true);
}

INSTANTIATE_TEST_SUITE_P(Tools, ZrnbLabelColumn, ::testing::Values(0, 1, 2),
                         [](const auto& AInfo) { return "Column" + std::to_string(AInfo.param); });

TEST_F(Zrnb, ReadsCrLfBlankLinesAndSpaces)
{
  const TDataSet D = TwoFeatures(7);
  Put("train.csv", Labelled(D.Train, {.LineEnd = "\r\n", .Header = "x,y,class", .Blanks = true}));
  Put("input.csv", Unlabelled(D.Probes, {.LineEnd = "\r\n", .Blanks = true}));
  const TRunResult R = RunZrnb({"predict", "--train", "train.csv", "--scores", "input.csv"});
  ExpectDone(R);
  ExpectPredictions(R.Out, D, true);
}

TEST_F(Zrnb, ReadsEitherFileFromStandardInput)
{
  const TDataSet D = TwoFeatures(11);
  Put("train.csv", Labelled(D.Train));
  Put("input.csv", Unlabelled(D.Probes));
  const TRunResult InputFromStdin =
      RunZrnb({"predict", "--train", "train.csv", "--scores", "-"}, {.Stdin = Unlabelled(D.Probes)});
  ExpectDone(InputFromStdin);
  ExpectPredictions(InputFromStdin.Out, D, true);
  const TRunResult TrainFromStdin =
      RunZrnb({"predict", "--train", "-", "--scores", "input.csv"}, {.Stdin = Labelled(D.Train)});
  ExpectDone(TrainFromStdin);
  ExpectPredictions(TrainFromStdin.Out, D, true);
}

TEST_F(Zrnb, OutputFileHoldsThePredictionsAndNothingElseIsLeft)
{
  const TDataSet D = TwoFeatures(13);
  Put("train.csv", Labelled(D.Train));
  Put("input.csv", Unlabelled(D.Probes));
  // The existing out.txt must be replaced; Entries is a sorted set, hence the alphabetical order,
  // and it also shows that no temporary file is left.
  Put("out.txt", "old contents\n");
  const TRunResult R = RunZrnb({"predict", "--train", "train.csv", "--output", "out.txt", "--scores", "input.csv"});
  ExpectDone(R);
  EXPECT_EQ(R.Out, "");
  ExpectPredictions(ReadFile(FDir / "out.txt"), D, true);
  EXPECT_THAT(FDir.Entries(), ElementsAre("input.csv", "out.txt", "train.csv"));
}

// A struct of its own, apart from the CSV reader test's struct of the same name; each sits in the
// anonymous namespace of its own test file.
struct TSeparatorCase
{
  const char* Name;
  std::string Separator;
  std::vector<std::string> Option; // --delimiter and its value, or nothing
};
void PrintTo(const TSeparatorCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class ZrnbSeparator : public Zrnb, public ::testing::WithParamInterface<TSeparatorCase>
{
};

// Semicolons and tabs read as commas do, whether each file's first data line
// shows them or --delimiter names them; the header names use them too.
TEST_P(ZrnbSeparator, PredictsAsWithCommas)
{
  const TSeparatorCase C = GetParam();
  const TDataSet D = TwoFeatures(19);
  const std::string S = C.Separator;
  // The header lines use the same separator, so that the header is recognised with it too.
  Put("train.csv", Labelled(D.Train, {.Header = "x" + S + "y" + S + "class", .Separator = S}));
  Put("input.csv", Unlabelled(D.Probes, {.Header = "x" + S + "y", .Separator = S}));
  std::vector<std::string> Args{"predict", "--train", "train.csv", "--scores"};
  Args.insert(Args.end(), C.Option.begin(), C.Option.end());
  Args.push_back("input.csv");
  const TRunResult R = RunZrnb(Args);
  ExpectDone(R);
  ExpectPredictions(R.Out, D, true);
}

INSTANTIATE_TEST_SUITE_P(Tools, ZrnbSeparator,
                         ::testing::Values(TSeparatorCase{"Semicolon", ";", {}},
                                           TSeparatorCase{"Tab", "\t", {}},
                                           TSeparatorCase{"GivenComma", ",", {"--delimiter", ","}},
                                           TSeparatorCase{"GivenSemicolon", ";", {"--delimiter=;"}},
                                           TSeparatorCase{"GivenTab", "\t", {"--delimiter", "tab"}},
                                           TSeparatorCase{"GivenTabCharacter", "\t", {"--delimiter", "\t"}}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// The files may differ: each shows its own separator.
TEST_F(Zrnb, EachFileHasItsOwnSeparator)
{
  const TDataSet D = TwoFeatures(23);
  // No --delimiter: the training file must be read with semicolons and the test file with tabs.
  Put("train.csv", Labelled(D.Train, {.Separator = ";"}));
  Put("test.csv", Unlabelled(D.Probes, {.Separator = "\t"}));
  const TRunResult R = RunZrnb({"predict", "--train", "train.csv", "test.csv"});
  ExpectDone(R);
  ExpectPredictions(R.Out, D, false);
}

// ---------------------------------------------------------------------------
// evaluate
// ---------------------------------------------------------------------------

/// The numbers evaluate printed.
struct TEvaluation
{
  // -1 marks a number ParseEvaluation did not find, so a missing line fails the comparisons
  // instead of matching by chance.
  long Rows = -1;
  double Accuracy = -1;
  long Correct = -1, Of = -1;
  std::vector<std::string> Columns;
  std::vector<std::pair<std::string, std::vector<long>>> Matrix;
};

// Expects "rows: N", then "accuracy: A (C of N)", a title line it skips, the column labels, then
// matrix rows until the footnote that starts with "*"; fewer than four lines leave every field at
// -1, and an sscanf that does not match leaves its fields unchanged.
TEvaluation ParseEvaluation(const std::string& AOut)
{
  TEvaluation E;
  const std::vector<std::string> L = Lines(AOut);
  if (L.size() < 4)
    return E;
  std::sscanf(L[0].c_str(), "rows: %ld", &E.Rows);
  std::sscanf(L[1].c_str(), "accuracy: %lf (%ld of %ld)", &E.Accuracy, &E.Correct, &E.Of);
  std::istringstream Head(L[3]);
  for (std::string W; Head >> W;)
    E.Columns.push_back(W);
  for (std::size_t I = 4; I < L.size() && !L[I].starts_with("*"); ++I) {
    std::istringstream Row(L[I]);
    std::string Name;
    Row >> Name;
    std::vector<long> Cells;
    for (long V; Row >> V;)
      Cells.push_back(V);
    E.Matrix.emplace_back(Name, Cells);
  }
  return E;
}

TEST_F(Zrnb, EvaluateCountsLikeTheDirectGaussian)
{
  const TDataSet D = TwoFeatures(17);
  const std::vector<TRefClass> Model = ReferenceModel(D.Train);
  const std::vector<std::string> Names = PrintedLabels(D.Train, D.Print);
  // The written labels in class order, as TwoFeatures writes them, so that Written[Truth] names
  // the class Truth.
  const std::vector<std::string> Written{"7", "-0.250", "1e3"};
  // True labels: the reference's prediction for most rows, another class for
  // every fifth, so that the matrix has cells off its diagonal.
  std::vector<TSample> Test;
  std::vector<std::vector<long>> Want(3, std::vector<long>(3, 0));
  long Correct = 0;
  for (std::size_t R = 0; R < D.Probes.size(); ++R) {
    const std::size_t Predicted = Best(Scores(Model, D.Probes[R]));
    // Every fifth row gets another class, one or two places on: R = 0 and 10 shift by 1, R = 5 by
    // 2; e.g. Predicted 2 at R = 5 gives (2 + 1 + 1) % 3 = 1.
    const std::size_t Truth = R % 5 == 0 ? (Predicted + 1 + R % 2) % 3 : Predicted;
    Test.push_back({D.Probes[R], Written[Truth]});
    // Want is indexed by true class, then predicted class, as the printed matrix is laid out.
    ++Want[Truth][Predicted];
    Correct += Truth == Predicted;
  }
  Put("train.csv", Labelled(D.Train));
  // The test file has a header and the training file has none, so each file's header is detected
  // on its own.
  Put("test.csv", Labelled(Test, {.Header = "x,y,class"}));
  const TRunResult R = RunZrnb({"evaluate", "--train", "train.csv", "test.csv"});
  ExpectDone(R);
  const TEvaluation E = ParseEvaluation(R.Out);
  const long Rows = static_cast<long>(D.Probes.size());
  EXPECT_EQ(E.Rows, Rows) << R.Out;
  EXPECT_EQ(E.Correct, Correct) << R.Out;
  EXPECT_EQ(E.Of, Rows);
  // EXPECT_DOUBLE_EQ allows a difference of a few units in the last place between the printed
  // accuracy and C / N.
  EXPECT_DOUBLE_EQ(E.Accuracy, static_cast<double>(Correct) / static_cast<double>(Rows));
  EXPECT_EQ(E.Columns, Names);
  ASSERT_EQ(E.Matrix.size(), 3u) << R.Out;
  for (std::size_t T = 0; T < 3; ++T) {
    EXPECT_EQ(E.Matrix[T].first, Names[T]);
    EXPECT_EQ(E.Matrix[T].second, Want[T]) << "true label " << Names[T];
  }
}

// One feature, by hand: class 1 around 1 (variance 0.04), class 2 around 3
// (variance 0.16). 1.1 and 0.9 go to 1, 2.9 and 2.0 to 2 (the wider class
// wins halfway); the label 4 is not in the training file, so its row is wrong
// whatever is predicted, and it gets a row and a column of its own.
TEST_F(Zrnb, EvaluateLaysOutTheMatrixWithALabelOnlyTheTestHas)
{
  Put("train.csv", "size,class\n1.0,1\n1.2,1\n0.8,1\n3.0,2\n3.4,2\n2.6,2\n");
  Put("test.csv", "1.1,1\n2.9,2\n2.0,1\n0.9,1\n2.95,4\n");
  const TRunResult R = RunZrnb({"evaluate", "--train", "train.csv", "test.csv"});
  ExpectDone(R);
  // For 2.0 the class scores are ln 0.04 + 1 / 0.04 ≈ 21.8 and ln 0.16 + 1 / 0.16 ≈ 4.4, so the
  // wider class 2 wins; true 1 then counts 2 right and 1 predicted as 2.
  EXPECT_EQ(R.Out, "rows: 5\n"
                   "accuracy: 0.6 (3 of 5)\n"
                   "confusion matrix (rows: true label, columns: predicted label):\n"
                   "    1  2  4*\n"
                   " 1  2  1   0\n"
                   " 2  0  1   0\n"
                   "4*  0  1   0\n"
                   "* not a label of train.csv, so never predicted\n");
}

// Past 40 labels in all, the labels only the test has share one row: the
// matrix stays small whatever the test file holds (20,000 such labels once
// made a matrix of gigabytes).
TEST_F(Zrnb, EvaluateGroupsManyLabelsOnlyTheTestHas)
{
  Put("train.csv", "size,class\n1.0,1\n1.2,1\n0.8,1\n3.0,2\n3.4,2\n2.6,2\n");
  std::string Test = "1.1,1\n2.9,2\n";
  // 45 labels, 100 to 144, all at 1.0, plus 200 and 201 at 3.0: with the training labels 1 and 2
  // that makes 49 labels, past 40; the 38 of the footnote is 40 less the two training labels.
  for (int L = 100; L < 145; ++L)
    Test += "1.0," + std::to_string(L) + "\n";
  Test += "3.0,200\n3.0,201\n";
  Put("test.csv", Test);
  const TRunResult R = RunZrnb({"evaluate", "--train", "train.csv", "test.csv"});
  ExpectDone(R);
  EXPECT_EQ(R.Out, "rows: 49\n"
                   "accuracy: 0.04081632653061224 (2 of 49)\n"
                   "confusion matrix (rows: true label, columns: predicted label):\n"
                   "    1  2  *\n"
                   "1   1  0  0\n"
                   "2   0  1  0\n"
                   "*  45  2  0\n"
                   "* the labels of test.csv that train.csv lacks (more than 38), so never predicted\n");
}

// A model with more than 40 labels gets no matrix, but the labels it gets
// most wrong.
TEST_F(Zrnb, EvaluateSummarisesAModelWithManyLabels)
{
  std::string Train, Test;
  // Each label L has training rows L and L.2 (mean L.1, variance 0.02) and one test row L.1 that
  // it predicts correctly.
  for (int L = 0; L < 50; ++L) {
    Train += std::to_string(L) + "," + std::to_string(L) + "\n" + std::to_string(L) + ".2," + std::to_string(L) + "\n";
    Test += std::to_string(L) + ".1," + std::to_string(L) + "\n";
  }
  Put("train.csv", Train);
  // Two rows labelled 7 at 3.1 and one labelled 8 at 9.1 are predicted 3 and 9, and label 1000 is
  // not in training: 4 wrong of 54, and label 7 has 3 rows of which 2 are wrong.
  Put("test.csv", Test + "3.1,7\n3.1,7\n9.1,8\n0.5,1000\n");
  const TRunResult R = RunZrnb({"evaluate", "--train", "train.csv", "test.csv"});
  ExpectDone(R);
  EXPECT_EQ(R.Out, "rows: 54\n"
                   "accuracy: 0.9259259259259259 (50 of 54)\n"
                   "confusion matrix: not shown, more than 40 labels (train.csv has 50, and test.csv has labels "
                   "train.csv lacks)\n"
                   "true labels with the most wrong predictions (wrong of rows):\n"
                   "  7: 2 of 3\n"
                   "  8: 1 of 2\n"
                   "  * (labels train.csv lacks): 1 of 1\n");
}

// ---------------------------------------------------------------------------
// Help
// ---------------------------------------------------------------------------

struct THelpCase
{
  const char* Name;
  std::vector<std::string> Args;
  const char* Usage; // the line the text starts with
};
void PrintTo(const THelpCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class ZrnbHelp : public Zrnb, public ::testing::WithParamInterface<THelpCase>
{
};

// Help goes to standard output with status 0 and creates no file, even when --help comes after
// other options and a training file that does not exist.
TEST_P(ZrnbHelp, ExplainsWithAnExample)
{
  const THelpCase C = GetParam();
  const TRunResult R = RunZrnb(C.Args);
  ExpectDone(R);
  EXPECT_THAT(R.Out, StartsWith(C.Usage));
  EXPECT_THAT(R.Out, HasSubstr("\nExample:\n  $ "));
  EXPECT_THAT(FDir.Entries(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ZrnbHelp,
    ::testing::Values(
        THelpCase{"Main", {"--help"}, "zrnb: a normal (Gaussian) Bayes classifier"},
        THelpCase{"MainShort", {"-h"}, "zrnb: a normal (Gaussian) Bayes classifier"},
        THelpCase{"Predict", {"predict", "--help"}, "Usage: zrnb predict (--train TRAIN.csv | --model FILE)"},
        THelpCase{"PredictAmongOptions", {"predict", "--train", "none.csv", "--help", "x.csv"},
                  "Usage: zrnb predict (--train TRAIN.csv | --model FILE)"},
        THelpCase{"Evaluate", {"evaluate", "-h"}, "Usage: zrnb evaluate (--train TRAIN.csv | --model FILE)"},
        THelpCase{"Train", {"train", "--model", "m.zrnb", "--help"}, "Usage: zrnb train --model FILE"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// ---------------------------------------------------------------------------
// Bad input
// ---------------------------------------------------------------------------

const std::string Train = "x,y,label\n0,0,1\n1,0,1\n0,1,1\n1,1.5,1\n5,5,2\n6,5,2\n5,6,2\n6,6.5,2\n";
// Two well-separated classes of four rows each, and one probe near each class, predicted 1 and 2.
const std::string Input = "0.5,0.5\n5.5,5.5\n";
// The classifier counts the value's position from 0, so a non-finite value in column 2 is value 1.
std::string Refused(int AValue)
{
  return "the classifier refuses this row: Predict: value " + std::to_string(AValue) +
         " of the feature vector is not finite";
}

struct TBadCase
{
  const char* Name;
  std::map<std::string, std::string> Files;
  std::vector<std::string> Args;
  std::string Message; // all of standard error but its last line end
  // Status 2 is the default for bad input and bad arguments; cases that fail for another reason
  // set their own.
  int Status = 2;
  std::string Stdin = "";
};
void PrintTo(const TBadCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class ZrnbBadInput : public Zrnb, public ::testing::WithParamInterface<TBadCase>
{
};

// One message, the status, and no output: the old out.txt stays as it was and
// no temporary file is left in the folder.
TEST_P(ZrnbBadInput, OneMessageAndNothingWritten)
{
  // out.txt exists beforehand, and Before lists every file that should be there afterwards, so a
  // leftover temporary file or a new output fails the comparison of entries.
  const TBadCase C = GetParam();
  Put("out.txt", "old\n");
  std::set<std::string> Before{"out.txt"};
  for (const auto& [Name, Text] : C.Files) {
    Put(Name, Text);
    Before.insert(Name);
  }
  const TRunResult R = RunZrnb(C.Args, {.Stdin = C.Stdin});
  EXPECT_EQ(R.Status, C.Status);
  EXPECT_EQ(R.Err, C.Message + "\n");
  EXPECT_EQ(R.Out, "");
  EXPECT_EQ(FDir.Entries(), Before);
  EXPECT_EQ(ReadFile(FDir / "out.txt"), "old\n");
}

// Every predict case writes to out.txt, so a failure must leave its old content in place.
std::vector<std::string> Predict(const std::string& AInput = "input.csv")
{
  return {"predict", "--train", "train.csv", "--scores", "--output", "out.txt", AInput};
}
const std::vector<std::string> Evaluate{"evaluate", "--train", "train.csv", "test.csv"};

/// One row of AValues zeros.
std::string Zeros(int AValues)
{
  // Zeros(3) is "0,0,0"; a count below 1 still gives one zero.
  std::string T = "0";
  for (int I = 1; I < AValues; ++I)
    T += ",0";
  return T;
}

/// AClasses rows of AFeatures features, each with a label of its own (0, 1, ...).
std::string ManyClasses(int AFeatures, int AClasses)
{
  // ManyClasses(2, 3) is "0,0,0\n0,0,1\n0,0,2\n": the last field is each row's label.
  std::string T;
  for (int C = 0; C < AClasses; ++C)
    T += Zeros(AFeatures) + "," + std::to_string(C) + "\n";
  return T;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ZrnbBadInput,
    ::testing::Values(
        // Fields
        TBadCase{"TrainText", {{"train.csv", "x,y,label\n0,0,1\n1,abc,1\n"}, {"input.csv", Input}}, Predict(),
                 "train.csv:3: column 2: 'abc' is not a number; separator ',' found on line 2"},
        TBadCase{"InputTextInTheLastRow", {{"train.csv", Train}, {"input.csv", Input + "1,abc\n"}}, Predict(),
                 "input.csv:3: column 2: 'abc' is not a number; separator ',' found on line 1"},
        TBadCase{"TestText", {{"train.csv", Train}, {"test.csv", "0.5,0.5,1\nx,1,2\n"}}, Evaluate,
                 "test.csv:2: column 1: 'x' is not a number; separator ',' found on line 1"},
        TBadCase{"StandardInputText", {{"train.csv", Train}}, Predict("-"),
                 "<stdin>:2: column 2: 'x' is not a number; separator ',' found on line 1",
                 2, "1,1\n5,x\n"},
        TBadCase{"EmptyField", {{"train.csv", "0,,1\n"}, {"input.csv", Input}}, Predict(),
                 "train.csv:1: column 2: empty field; separator ',' found on line 1"},
        TBadCase{"OutOfRange", {{"train.csv", Train}, {"input.csv", "1e999,1\n"}}, Predict(),
                 "input.csv:1: column 1: '1e999' is out of the range of a double; separator ',' found on line 1"},
        TBadCase{"FirstLineWithNumbersIsNoHeader", {{"train.csv", "x,1,2\n0,0,1\n"}, {"input.csv", Input}}, Predict(),
                 "train.csv:1: column 1: 'x' is not a number; separator ',' found on line 1"},
        // Column counts
        TBadCase{"TrainRowTooShort", {{"train.csv", "x,y,label\n0,0,1\n1,0,1\n1,1\n"}, {"input.csv", Input}},
                 Predict(), "train.csv:4: 2 columns, expected 3 as on line 2; separator ',' found on line 2"},
        TBadCase{"InputRowTooLong", {{"train.csv", Train}, {"input.csv", "0,0\n\n1,2,3\n"}}, Predict(),
                 "input.csv:3: 3 columns, expected 2 (the features of train.csv); "
                 "separator ',' found on line 1"},
        TBadCase{"TestRowTooShort", {{"train.csv", Train}, {"test.csv", "0,1\n"}}, Evaluate,
                 "test.csv:1: 2 columns, expected 3 as in train.csv; separator ',' found on line 1"},
        TBadCase{"TrainWithoutFeatures", {{"train.csv", "1\n2\n"}, {"input.csv", Input}}, Predict(),
                 "train.csv:1: 1 column, but a labelled row needs a label and at least one feature"},
        TBadCase{"LabelColumnOutsideTheRow",
                 {{"train.csv", Train}, {"input.csv", Input}},
                 {"predict", "--train", "train.csv", "--label-column", "3", "--output", "out.txt", "input.csv"},
                 "train.csv:2: --label-column 3: the row has only 3 columns (0 to 2)"},
        // No data
        TBadCase{"EmptyTrain", {{"train.csv", ""}, {"input.csv", Input}}, Predict(), "train.csv: no data rows"},
        TBadCase{"HeaderOnlyTrain", {{"train.csv", "x,y,label\r\n\r\n"}, {"input.csv", Input}}, Predict(),
                 "train.csv: no data rows"},
        TBadCase{"BlankTrain", {{"train.csv", "\n \n\t\n"}, {"input.csv", Input}}, Predict(), "train.csv: no data rows"},
        TBadCase{"EmptyTest", {{"train.csv", Train}, {"test.csv", "x,y,label\n"}}, Evaluate, "test.csv: no data rows"},
        TBadCase{"EmptyInput", {{"train.csv", Train}, {"input.csv", ""}}, Predict(), "input.csv: no data rows"},
        TBadCase{"HeaderOnlyInput", {{"train.csv", Train}, {"input.csv", "x,y\n\n"}}, Predict(),
                 "input.csv: no data rows"},
        TBadCase{"QuotedNumbersAreNoHeader", {{"train.csv", Train}, {"input.csv", "\"0.5\",\"0.5\"\n"}}, Predict(),
                 "input.csv:1: column 1: '\"0.5\"' is not a number; separator ',' found on line 1"},
        TBadCase{"RowWithTheOtherSeparator", {{"train.csv", Train}, {"input.csv", "0.5;0.5\n5.5,5.5\n"}}, Predict(),
                 "input.csv:2: column 1: '5.5,5.5' is not a number; separator ';' found on line 1"},
        TBadCase{"TabsWhereDelimiterSaysSemicolon",
                 {{"train.csv", "0;0;1\n1;1;2\n"}, {"input.csv", Input}},
                 {"predict", "--train", "train.csv", "--delimiter", ";", "--output", "out.txt", "input.csv"},
                 "input.csv:1: column 1: '0.5,0.5' is not a number; separator ';' from --delimiter"},
        // Bytes that are no text, and what they could cost
        TBadCase{"NulBytesInInput", {{"train.csv", Train}, {"input.csv", Input + std::string(4, '\0')}}, Predict(),
                 "input.csv:3: byte 1 of the line is NUL: not a text file"},
        TBadCase{"NulBytesWhereAHeaderWould",
                 {{"train.csv", std::string(3, '\0') + "\n" + Train}, {"input.csv", Input}},
                 Predict(), "train.csv:1: byte 1 of the line is NUL: not a text file"},
        TBadCase{"ZerosAsInput", {{"train.csv", Train}}, Predict("/dev/zero"),
                 "/dev/zero:1: byte 1 of the line is NUL: not a text file"},
        TBadCase{"LineOverTheLimit", {{"train.csv", Train}, {"input.csv", Input + std::string((1 << 20) + 1, '0')}},
                 Predict(), "input.csv:3: line longer than 1048576 bytes"},
        // Models that would not fit: refused at the row that makes them so,
        // before the rest of the file is read (the last line is bad too).
        TBadCase{"TooManyFeatures", {{"train.csv", Zeros(20001) + "\n" + "x\n"}, {"input.csv", Input}}, Predict(),
                 "train.csv:1: 20000 features: the model of one class would take 23.8 GiB, more than the 1 GiB zrnb "
                 "allows (4093 features at most)"},
        TBadCase{"TooManyClassesOfManyFeatures", {{"train.csv", ManyClasses(2000, 14) + "x\n"}, {"input.csv", Input}},
                 Predict(),
                 "train.csv:14: label '13' makes 14 classes of 2000 features: the model would take 1.02 GiB, more than "
                 "the 1 GiB zrnb allows (13 classes at most)"},
        // Files
        TBadCase{"MissingTrain", {{"input.csv", Input}}, Predict(), "train.csv: cannot open: No such file or directory"},
        TBadCase{"MissingInput", {{"train.csv", Train}}, Predict(), "input.csv: cannot open: No such file or directory"},
        TBadCase{"MissingTest", {{"train.csv", Train}}, Evaluate, "test.csv: cannot open: No such file or directory"},
        TBadCase{"TrainIsAFolder",
                 {{"input.csv", Input}},
                 {"predict", "--train", ".", "--output", "out.txt", "input.csv"},
                 ".: cannot read: Is a directory"},
        // What the classifier refuses, and values it must not learn from
        TBadCase{"NotANumberInInput", {{"train.csv", Train}, {"input.csv", Input + "nan,1\n"}}, Predict(),
                 "input.csv:3: " + Refused(0)},
        TBadCase{"InfinityInInput", {{"train.csv", Train}, {"input.csv", "1,-inf\n" + Input}}, Predict(),
                 "input.csv:1: " + Refused(1)},
        TBadCase{"NotANumberInTestFeatures", {{"train.csv", Train}, {"test.csv", "0,0,1\n0,NaN,1\n"}}, Evaluate,
                 "test.csv:2: " + Refused(1)},
        TBadCase{"InfinityInTrain", {{"train.csv", "0,0,1\ninf,0,1\n"}, {"input.csv", Input}}, Predict(),
                 "train.csv:2: column 1: 'inf' is not a finite number"},
        TBadCase{"NotANumberAsTrainLabel", {{"train.csv", "0,0,1\n1,0,nan\n"}, {"input.csv", Input}}, Predict(),
                 "train.csv:2: column 3: 'nan' is not a finite number"},
        TBadCase{"NotANumberAsTestLabel", {{"train.csv", Train}, {"test.csv", "0,0,1\n0,0,-nan\n"}}, Evaluate,
                 "test.csv:2: column 3: '-nan' is not a finite number"},
        // The command line
        TBadCase{"NoCommand", {}, {}, "zrnb: no command\nTry 'zrnb --help'."},
        TBadCase{"UnknownCommand", {}, {"classify"}, "zrnb: unknown command 'classify'\nTry 'zrnb --help'."},
        TBadCase{"UnknownOption", {}, {"predict", "--train", "t.csv", "--fast", "i.csv"},
                 "zrnb: unknown option '--fast'\nTry 'zrnb predict --help'."},
        TBadCase{"OutputIsNoOptionOfEvaluate", {}, {"evaluate", "--train", "t.csv", "--output", "o.txt", "i.csv"},
                 "zrnb: unknown option '--output'\nTry 'zrnb evaluate --help'."},
        TBadCase{"NoTrain", {}, {"predict", "i.csv"},
                 "zrnb: predict needs --train TRAIN.csv or --model FILE\nTry 'zrnb predict --help'."},
        TBadCase{"TrainAndModel", {}, {"evaluate", "--model", "m.zrnb", "--train", "t.csv", "i.csv"},
                 "zrnb: evaluate takes --train TRAIN.csv or --model FILE, not both\nTry 'zrnb evaluate --help'."},
        TBadCase{"TrainWithoutModel", {}, {"train", "t.csv"},
                 "zrnb: train needs --model FILE, where the model goes\nTry 'zrnb train --help'."},
        TBadCase{"TrainTakesNoTrainOption", {}, {"train", "--model", "m.zrnb", "--train", "t.csv"},
                 "zrnb: unknown option '--train'\nTry 'zrnb train --help'."},
        TBadCase{"ModelOnStandardInput", {}, {"predict", "--model", "-", "i.csv"},
                 "zrnb: --model needs a file name; '-' (standard input or output) cannot hold a model\n"
                 "Try 'zrnb predict --help'."},
        TBadCase{"UpdateIsNoOptionOfPredict", {}, {"predict", "--model", "m.zrnb", "--update", "i.csv"},
                 "zrnb: unknown option '--update'\nTry 'zrnb predict --help'."},
        TBadCase{"LabelColumnWithModel", {}, {"predict", "--model", "m.zrnb", "--label-column", "0", "i.csv"},
                 "zrnb: --label-column names the label of TRAIN.csv; with --model there is none\n"
                 "Try 'zrnb predict --help'."},
        TBadCase{"PriorsWithoutProba", {}, {"predict", "--model", "m.zrnb", "--priors", "train", "i.csv"},
                 "zrnb: --priors weighs the probabilities of --proba, which is not given\nTry 'zrnb predict --help'."},
        TBadCase{"UnknownPriors", {}, {"predict", "--model", "m.zrnb", "--proba", "--priors=equal", "i.csv"},
                 "zrnb: --priors needs 'uniform' or 'train', not 'equal'\nTry 'zrnb predict --help'."},
        TBadCase{"ProbaIsNoOptionOfEvaluate", {}, {"evaluate", "--model", "m.zrnb", "--proba", "t.csv"},
                 "zrnb: unknown option '--proba'\nTry 'zrnb evaluate --help'."},
        TBadCase{"NoTrainingFile", {}, {"train", "--model", "m.zrnb"},
                 "zrnb: train needs TRAIN.csv\nTry 'zrnb train --help'."},
        TBadCase{"TrainWithoutName", {}, {"predict", "i.csv", "--train"},
                 "zrnb: --train needs a file name\nTry 'zrnb predict --help'."},
        TBadCase{"TrainTwice", {}, {"evaluate", "--train", "a.csv", "--train=b.csv", "i.csv"},
                 "zrnb: --train is given twice\nTry 'zrnb evaluate --help'."},
        TBadCase{"NoInput", {}, {"predict", "--train", "t.csv"}, "zrnb: predict needs INPUT.csv\nTry 'zrnb predict --help'."},
        TBadCase{"TwoInputs", {}, {"evaluate", "--train", "t.csv", "a.csv", "b.csv"},
                 "zrnb: one TEST.csv only; 'b.csv' is one too many\nTry 'zrnb evaluate --help'."},
        TBadCase{"LabelColumnNotANumber", {}, {"predict", "--train", "t.csv", "--label-column=-1", "i.csv"},
                 "zrnb: --label-column needs a column number counted from 0, not '-1'\nTry 'zrnb predict --help'."},
        TBadCase{"ScoresWithAValue", {}, {"predict", "--train", "t.csv", "--scores=yes", "i.csv"},
                 "zrnb: --scores takes no value\nTry 'zrnb predict --help'."},
        TBadCase{"UnknownDelimiter", {}, {"evaluate", "--train", "t.csv", "--delimiter", "|", "i.csv"},
                 "zrnb: --delimiter needs ',', ';' or 'tab', not '|'\nTry 'zrnb evaluate --help'."},
        TBadCase{"DelimiterTwice", {}, {"predict", "--train", "t.csv", "--delimiter", ";", "--delimiter=;", "i.csv"},
                 "zrnb: --delimiter is given twice\nTry 'zrnb predict --help'."},
        TBadCase{"StandardInputTwice", {}, {"predict", "--train", "-", "-"},
                 "zrnb: '-' (standard input) can stand for one file only\nTry 'zrnb predict --help'."}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// ---------------------------------------------------------------------------
// Failures that are not the input's
// ---------------------------------------------------------------------------

// A copy of the program in a folder without the bridge, and no library path:
// training cannot decompose, and the loader's message comes out unchanged.
TEST_F(Zrnb, MissingBridgeIsTheLibrarysMessageAndStatusOne)
{
  // The program with copies of the shared libraries it links (libzr_*.so.1,
  // none in a static build), and no bridge beside them.
  TTempFolder Bin;
  // The program is copied into an empty folder of its own, away from the folder where the build
  // placed it.
  const fs::path Copy = Bin / "zrnb";
  fs::copy_file(ZrnbFile, Copy);
  // Only the libzr_*.so.1 libraries from the program's folder are copied beside the copy.
  for (const fs::directory_entry& E : fs::directory_iterator(fs::path(ZrnbFile).parent_path())) {
    const std::string Name = E.path().filename().string();
    if (Name.starts_with("libzr_") && Name.ends_with(".so.1"))
      fs::copy_file(E.path(), Bin / Name);
  }
  // Makes sure the bridge library did not come along with the copies.
  ASSERT_THAT(Bin.Entries(), Not(Contains("libJXOpenCV2.so")));
  Put("train.csv", Train);
  Put("input.csv", Input);
  // Without the library path, the loader cannot find the bridge, and its message must reach
  // standard error unchanged.
  const TRunResult R = RunProgram(Copy.string(), Predict(), FDir.Path(), {.WithoutLibraryPath = true});
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "zrnb: Can't load libJXOpenCV2.so\n");
  EXPECT_EQ(R.Out, "");
  // Neither out.txt nor a temporary file may exist after the failure.
  EXPECT_THAT(FDir.Entries(), ElementsAre("input.csv", "train.csv"));
}

TEST_F(Zrnb, OutputInAMissingFolderIsStatusOne)
{
  Put("train.csv", Train);
  Put("input.csv", Input);
  // The folder none does not exist; a file that cannot be created is status 1, not the status 2 of
  // bad input.
  const TRunResult R = RunZrnb({"predict", "--train", "train.csv", "--output", "none/out.txt", "input.csv"});
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "zrnb: none/out.txt: cannot create: No such file or directory\n");
  EXPECT_EQ(R.Out, "");
  EXPECT_THAT(FDir.Entries(), ElementsAre("input.csv", "train.csv"));
}

// The program waits for its training data on a pipe with the temporary output
// file already open; SIGTERM then must not leave that file behind.
TEST_F(Zrnb, TerminationLeavesNoTemporaryFile)
{
  Put("input.csv", Input);
  int Pipe[2];
  // Pipe[0] becomes the child's standard input; the parent keeps the write end open until the
  // child is reaped, so the child waits for training data instead of seeing end of file.
  ASSERT_EQ(pipe(Pipe), 0);
  std::vector<std::string> Args{ZrnbFile, "predict", "--train", "-", "--output", "out.txt", "input.csv"};
  std::vector<char*> Argv;
  for (std::string& A : Args)
    Argv.push_back(A.data());
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, Pipe[0], 0);
  // The child must not inherit the write end, or its own copy would hold the pipe open as well.
  posix_spawn_file_actions_addclose(&Actions, Pipe[1]);
  // posix_spawn_file_actions_addchdir_np is a glibc extension; the child starts in the fixture
  // folder, where out.txt is to be written.
  posix_spawn_file_actions_addchdir_np(&Actions, FDir.Path().c_str());
  pid_t Pid = 0;
  // posix_spawn returns an error number instead of setting errno; the child gets this process's
  // environment.
  const int E = posix_spawn(&Pid, ZrnbFile.c_str(), &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  // The parent no longer needs the read end.
  close(Pipe[0]);
  ASSERT_EQ(E, 0);

  // Wait (a bounded poll, nothing timed) until the temporary file exists.
  bool Seen = false;
  // At most 3000 polls of 10 ms each, about 30 seconds; the temporary output file's name starts
  // with ".out.txt.".
  for (int I = 0; I < 3000 && !Seen; ++I) {
    for (const std::string& N : FDir.Entries())
      Seen = Seen || N.starts_with(".out.txt.");
    if (!Seen)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The signal is sent even when no file was seen, so the child never outlives the test; waitpid
  // is retried when a signal interrupts it.
  kill(Pid, SIGTERM);
  int Status = 0;
  while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  // Closing the write end only after the child has been reaped keeps it from reaching end of file
  // and ending normally.
  close(Pipe[1]);
  ASSERT_TRUE(Seen) << "no temporary output file appeared";
  // The child must have died from the signal, not exited on its own.
  ASSERT_TRUE(WIFSIGNALED(Status));
  EXPECT_EQ(WTERMSIG(Status), SIGTERM);
  // Only input.csv remains: no temporary file and no out.txt.
  EXPECT_THAT(FDir.Entries(), ElementsAre("input.csv"));
}

// ---------------------------------------------------------------------------
// Limits, run in this process with small ones
// ---------------------------------------------------------------------------

struct TLimitCase
{
  const char* Name;
  std::size_t MaxTrainingValues;
  std::string Train;
  int Status;
  std::string Out;
  std::string Err; // after the training file's path
};
void PrintTo(const TLimitCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class ZrnbLimits : public Zrnb, public ::testing::WithParamInterface<TLimitCase>
{
};

// The training values are counted as they are read: the row that takes them
// past the limit is refused, and nothing after it is read (a bad last line
// would be reported otherwise).
TEST_P(ZrnbLimits, TrainingValuesAreCountedWhileReading)
{
  const TLimitCase C = GetParam();
  Put("train.csv", C.Train);
  Put("input.csv", Input);
  const std::string TrainPath = (FDir / "train.csv").string(), InputPath = (FDir / "input.csv").string();
  // ZRNBMain runs in this process, whose working directory is not the fixture folder, so the paths
  // are absolute; 5 is the number of entries in Argv.
  const char* Argv[] = {"zrnb", "predict", "--train", TrainPath.c_str(), InputPath.c_str()};
  TZRNBLimits Limits;
  Limits.MaxTrainingValues = C.MaxTrainingValues;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The limits passed here replace zrnb's own, so small files can reach them.
  const int Status = ZRNBMain(5, Argv, Limits);
  const std::string Err = ::testing::internal::GetCapturedStderr();
  const std::string Out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(Status, C.Status);
  EXPECT_EQ(Out, C.Out);
  // An expected message starts with the absolute training path.
  EXPECT_EQ(Err, C.Err.empty() ? "" : TrainPath + C.Err + "\n");
}

// Six rows of two features, 12 feature values: a limit of 12 accepts them all, while with 9 the
// fifth row brings the count to 10 and is refused, and the bad "x" line after it is never read.
const std::string SixRows = "0,0,1\n1,0,1\n0,1.5,1\n5,5,2\n6,5,2\n5,6.5,2\n";

INSTANTIATE_TEST_SUITE_P(
    Tools, ZrnbLimits,
    ::testing::Values(TLimitCase{"PastTheLimit", 9, SixRows + "x\n", 2, "",
                                 ":5: more than 9 feature values, the most the classifier's matrix holds"},
                      TLimitCase{"AtTheLimit", 12, SixRows, 0, "1\n2\n", ""}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// ---------------------------------------------------------------------------
// Model files
// ---------------------------------------------------------------------------

/// AClasses classes of AFeatures features, APerClass rows each (the classes in
/// turn), labelled 1.5, 3, 4.5, ...; 50 probes around them.
TDataSet RandomData(unsigned ASeed, int AFeatures, int AClasses, int APerClass)
{
  // Centres are normal with standard deviation 4 per feature, feature F spreads with deviation 1 +
  // 0.2F, labels are Fixed(1.5 · (C + 1)), i.e. "1.5000", "3.0000", ..., and probes are normal
  // with deviation 6.
  std::mt19937 Gen(ASeed);
  std::normal_distribution<double> Normal(0.0, 1.0);
  std::vector<std::vector<double>> Centre(static_cast<std::size_t>(AClasses));
  for (auto& C : Centre)
    for (int F = 0; F < AFeatures; ++F)
      C.push_back(4.0 * Normal(Gen));
  TDataSet D;
  for (int K = 0; K < APerClass; ++K)
    for (int C = 0; C < AClasses; ++C) {
      TSample S;
      for (int F = 0; F < AFeatures; ++F)
        S.Features.push_back(Fixed(Centre[static_cast<std::size_t>(C)][static_cast<std::size_t>(F)] +
                                   (1.0 + 0.2 * F) * Normal(Gen)));
      S.Label = Fixed(1.5 * (C + 1));
      D.Train.push_back(S);
    }
  for (int P = 0; P < 50; ++P) {
    std::vector<std::string> X;
    for (int F = 0; F < AFeatures; ++F)
      X.push_back(Fixed(6.0 * Normal(Gen)));
    D.Probes.push_back(X);
  }
  return D;
}

std::vector<std::string> Cat(std::vector<std::string> A, const std::vector<std::string>& B,
                             const std::vector<std::string>& C)
{
  // Joins three argument lists, A taken by value and returned.
  A.insert(A.end(), B.begin(), B.end());
  A.insert(A.end(), C.begin(), C.end());
  return A;
}

/// How a model file starts: the stream's signature and version, the class and
/// an empty name.
const std::string ModelStart("ZRCS\x01\x0dTZRNaiveBayes\x00", 20);

struct TRoundTripCase
{
  const char* Name;
  TDataSet Data;
  TLayout Layout;
};
void PrintTo(const TRoundTripCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class ZrnbModelRoundTrip : public Zrnb, public ::testing::WithParamInterface<TRoundTripCase>
{
};

// train --model, then predict and evaluate --model: the same text as
// training in the same run, byte for byte (scores and probabilities too).
TEST_P(ZrnbModelRoundTrip, PredictsAndEvaluatesAsTrainingDoesBitForBit)
{
  // The case is taken by reference; googletest keeps the parameter alive for the whole test.
  const TRoundTripCase& C = GetParam();
  Put("train.csv", Labelled(C.Data.Train, C.Layout));
  Put("input.csv", Unlabelled(C.Data.Probes, C.Layout));
  std::vector<std::string> Label;
  // Training and evaluation read labelled files and need the label column; predict --model reads
  // unlabelled input and does not take it.
  if (C.Layout.LabelColumn >= 0)
    Label = {"--label-column", std::to_string(C.Layout.LabelColumn)};
  ExpectDone(RunZrnb(Cat({"train", "--model", "model.zrnb"}, Label, {"train.csv"})));
  EXPECT_THAT(ReadFile(FDir / "model.zrnb"), StartsWith(ModelStart));
  // For each prior, predicting from the stored model must print byte for byte what training in the
  // same run prints, scores and probabilities included.
  for (const char* Priors : {"uniform", "train"}) {
    const TRunResult Trained =
        RunZrnb(Cat({"predict", "--train", "train.csv"}, Label, {"--scores", "--proba", "--priors", Priors, "input.csv"}));
    const TRunResult Stored =
        RunZrnb({"predict", "--model", "model.zrnb", "--scores", "--proba", "--priors", Priors, "input.csv"});
    ExpectDone(Trained);
    ExpectDone(Stored);
    EXPECT_EQ(Lines(Stored.Out).size(), C.Data.Probes.size());
    EXPECT_EQ(Stored.Out, Trained.Out) << "priors " << Priors;
  }
  // Evaluation runs on the training file itself, so its row count is the training size.
  const TRunResult Trained = RunZrnb(Cat({"evaluate", "--train", "train.csv"}, Label, {"train.csv"}));
  const TRunResult Stored = RunZrnb(Cat({"evaluate", "--model", "model.zrnb"}, Label, {"train.csv"}));
  ExpectDone(Trained);
  ExpectDone(Stored);
  EXPECT_THAT(Stored.Out, StartsWith("rows: " + std::to_string(C.Data.Train.size()) + "\n"));
  EXPECT_EQ(Stored.Out, Trained.Out);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ZrnbModelRoundTrip,
    ::testing::Values(TRoundTripCase{"OneFeatureWithHeader", OneFeature(), {.Header = "value,label"}},
                      TRoundTripCase{"TwoFeaturesLabelFirstSemicolons", TwoFeatures(29),
                                     {.LabelColumn = 0, .Separator = ";"}},
                      TRoundTripCase{"FourFeaturesFiveClasses", RandomData(31, 4, 5, 30), {}},
                      TRoundTripCase{"TwentyClassesOfOneFeatureCrLf", RandomData(37, 1, 20, 3), {.LineEnd = "\r\n"}},
                      TRoundTripCase{"SevenFeaturesLabelInTheMiddleTabs", RandomData(41, 7, 3, 25),
                                     {.LabelColumn = 3, .Separator = "\t"}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(Zrnb, UpdatingAModelEqualsTrainingOnBothFiles)
{
  const TDataSet D = TwoFeatures(43);
  // The 120 rows are split 60 and 60, and the second part has a header, so the update also reads a
  // file with a header.
  const std::vector<TSample> First(D.Train.begin(), D.Train.begin() + 60);
  const std::vector<TSample> Second(D.Train.begin() + 60, D.Train.end());
  Put("first.csv", Labelled(First));
  Put("second.csv", Labelled(Second, {.Header = "x,y,label"}));
  Put("both.csv", Labelled(D.Train));
  Put("input.csv", Unlabelled(D.Probes));
  ExpectDone(RunZrnb({"train", "--model", "model.zrnb", "first.csv"}));
  // --update adds second.csv's rows to the stored model; the result must be the same file as
  // training once on both.
  ExpectDone(RunZrnb({"train", "--model", "model.zrnb", "--update", "second.csv"}));
  ExpectDone(RunZrnb({"train", "--model", "both.zrnb", "both.csv"}));
  EXPECT_EQ(ReadFile(FDir / "model.zrnb"), ReadFile(FDir / "both.zrnb")) << "the same sums, counts and model";
  const TRunResult Updated = RunZrnb({"predict", "--model", "model.zrnb", "--scores", "input.csv"});
  const TRunResult Both = RunZrnb({"predict", "--train", "both.csv", "--scores", "input.csv"});
  ExpectDone(Updated);
  ExpectDone(Both);
  EXPECT_EQ(Updated.Out, Both.Out);
  ExpectPredictions(Updated.Out, D, true);
}

// A model file appears whole once training succeeds: bad rows, in a new
// training or an update, leave the old file and no temporary one.
TEST_F(Zrnb, AModelFileIsWrittenWholeOrNotAtAll)
{
  Put("train.csv", Train);
  ExpectDone(RunZrnb({"train", "--model", "model.zrnb", "train.csv"}));
  const std::string Good = ReadFile(FDir / "model.zrnb");
  // Mode 0600, checked again after the file is replaced.
  fs::permissions(FDir / "model.zrnb", fs::perms::owner_read | fs::perms::owner_write);

  struct TCase
  {
    std::string Rows;
    std::vector<std::string> Args;
    std::string Message;
  };
  // A text field, a label the model lacks, a row one column too wide and a row one too narrow: the
  // first case is a new training and the other three are updates.
  const std::vector<TCase> Cases = {
      {"0,0,1\n1,x,2\n", {"train", "--model", "model.zrnb", "more.csv"},
       "more.csv:2: column 2: 'x' is not a number; separator ',' found on line 1"},
      {"0,0,1\n1,1,3\n", {"train", "--model", "model.zrnb", "--update", "more.csv"},
       "more.csv:2: column 3: label '3' is not a label of the model: --update adds rows of its labels only"},
      {"0,0,1\n1,1,1,2\n", {"train", "--model", "model.zrnb", "--update", "more.csv"},
       "more.csv:2: 4 columns, expected 3 (the model's 2 features and a label); separator ',' found on line 1"},
      {"0,1\n", {"train", "--model", "model.zrnb", "--update", "more.csv"},
       "more.csv:1: 2 columns, expected 3 (the model's 2 features and a label); separator ',' found on line 1"},
  };
  // Each case must give status 2 and one message, leave model.zrnb byte for byte as it was, and
  // leave no temporary file.
  for (const TCase& C : Cases) {
    Put("more.csv", C.Rows);
    const TRunResult R = RunZrnb(C.Args);
    EXPECT_EQ(R.Status, 2);
    EXPECT_EQ(R.Err, C.Message + "\n");
    EXPECT_EQ(ReadFile(FDir / "model.zrnb"), Good);
    EXPECT_THAT(FDir.Entries(), ElementsAre("model.zrnb", "more.csv", "train.csv"));
  }
  // A new training replaces the file and keeps its mode.
  Put("more.csv", "0,0,5\n1,1,5\n0,1,6\n1,0,6\n");
  ExpectDone(RunZrnb({"train", "--model", "model.zrnb", "more.csv"}));
  EXPECT_NE(ReadFile(FDir / "model.zrnb"), Good);
  // Masking with perms::all compares only the permission bits.
  EXPECT_EQ(fs::status(FDir / "model.zrnb").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_THAT(FDir.Entries(), ElementsAre("model.zrnb", "more.csv", "train.csv"));
}

TEST_F(Zrnb, ZrformShowsAModelFileAndTurnsItsTextBack)
{
  Put("train.csv", Train);
  ExpectDone(RunZrnb({"train", "--model", "model.zrnb", "train.csv"}));
  const TRunResult R = RunProgram(ZRFORM_FILE, {"text", "model.zrnb"}, FDir.Path());
  ExpectDone(R);
  // Train has two classes, labels 1.0 and 2.0, and four rows each; the Edited cases below tie the
  // first number of TrainedData to the list of labels and the second to the counts per class.
  EXPECT_THAT(R.Out, StartsWith("object TZRNaiveBayes\n  SaveTraining = True\n  TrainedData = (\n    2\n    2\n"
                                "    (\n      1.0\n      2.0)\n    (\n      (\n        4\n        4)\n"));
  // Converting zrform's text back must give exactly the model file's bytes.
  const std::vector<Byte> Back = ObjectTextToBinary(R.Out);
  EXPECT_EQ(std::string(Back.begin(), Back.end()), ReadFile(FDir / "model.zrnb"));
}

struct TDamagedCase
{
  const char* Name;
  std::function<std::string(const std::string& AGood)> Make; // the file from a good model; null: no file
  std::string Message;                                     // what standard error starts with
  bool Folder = false;                                     // model.zrnb is a folder
};
void PrintTo(const TDamagedCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class ZrnbDamagedModel : public Zrnb, public ::testing::WithParamInterface<TDamagedCase>
{
};

std::string Binary(const std::string& AText)
{
  const std::vector<Byte> B = ObjectTextToBinary(AText);
  return std::string(B.begin(), B.end());
}

/// The good model's stream with one text replaced in its text form.
std::function<std::string(const std::string&)> Edited(std::string AFrom, std::string ATo)
{
  // Turns the good binary into text, replaces the first occurrence of AFrom, and converts back;
  // when AFrom is absent, the EXPECT_NE failure is recorded and the stream is rebuilt unchanged.
  return [AFrom, ATo](const std::string& AGood) {
    std::string Text = ObjectBinaryToText(std::vector<Byte>(AGood.begin(), AGood.end()));
    const std::size_t At = Text.find(AFrom);
    EXPECT_NE(At, std::string::npos) << AFrom;
    if (At != std::string::npos)
      Text.replace(At, AFrom.size(), ATo);
    return Binary(Text);
  };
}

// One line on standard error, status 2, nothing written: predict leaves its
// output, and an update leaves the model file as it was.
TEST_P(ZrnbDamagedModel, IsOneMessageAndStatusTwo)
{
  const TDamagedCase& C = GetParam();
  Put("train.csv", Train);
  Put("input.csv", Input);
  Put("out.txt", "old\n");
  // A good model is trained fresh in each test, so that every case starts from the bytes of the
  // current program.
  ExpectDone(RunZrnb({"train", "--model", "good.zrnb", "train.csv"}));
  if (C.Folder)
    fs::create_directory(FDir / "model.zrnb");
  else if (C.Make)
    Put("model.zrnb", C.Make(ReadFile(FDir / "good.zrnb")));
  // Before is taken after the damaged file is in place; none of the three runs may add or remove a
  // file.
  const std::set<std::string> Before = FDir.Entries();
  // Missing and Folder have no Make, so there is no file content to compare.
  const std::string Model = C.Make ? ReadFile(FDir / "model.zrnb") : "";
  // The same damaged model given to predict, evaluate and an update must fail the same way each
  // time.
  for (const std::vector<std::string>& Args :
       {std::vector<std::string>{"predict", "--model", "model.zrnb", "--output", "out.txt", "input.csv"},
        std::vector<std::string>{"evaluate", "--model", "model.zrnb", "train.csv"},
        std::vector<std::string>{"train", "--model", "model.zrnb", "--update", "train.csv"}}) {
    const TRunResult R = RunZrnb(Args);
    EXPECT_EQ(R.Status, 2) << Args[0];
    EXPECT_THAT(R.Err, StartsWith(C.Message)) << Args[0];
    // Exactly one line end: the message is one line.
    EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 1) << Args[0] << ": " << R.Err;
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(FDir.Entries(), Before);
    EXPECT_EQ(ReadFile(FDir / "out.txt"), "old\n");
    if (C.Make) {
      EXPECT_EQ(ReadFile(FDir / "model.zrnb"), Model);
    }
  }
}

// Truncated drops the last 7 bytes; EmptyModel and ModelOfNoFeatures spell out TrainedData's ten
// lists, with no class or with one class of no features.
INSTANTIATE_TEST_SUITE_P(
    Tools, ZrnbDamagedModel,
    ::testing::Values(
        TDamagedCase{"Missing", nullptr, "model.zrnb: cannot open: No such file or directory\n"},
        TDamagedCase{"Folder", nullptr, "model.zrnb: cannot read: Is a directory\n", true},
        TDamagedCase{"Empty", [](const std::string&) { return std::string(); },
                     "model.zrnb: not a zrnb model: Invalid stream format\n"},
        TDamagedCase{"ACsvFile", [](const std::string&) { return Train; },
                     "model.zrnb: not a zrnb model: Invalid stream format\n"},
        TDamagedCase{"Truncated", [](const std::string& A) { return A.substr(0, A.size() - 7); },
                     "model.zrnb: not a zrnb model: Invalid stream format: "},
        TDamagedCase{"TrailingByte", [](const std::string& A) { return A + "x"; },
                     "model.zrnb: not a zrnb model: Invalid stream format: bytes after the root component at byte "},
        TDamagedCase{"AnotherClass", [](const std::string&) { return Binary("object Form1: TForm1\nend\n"); },
                     "model.zrnb: not a zrnb model: The stored TForm1 cannot be read into a TZRNaiveBayes at byte 5\n"},
        TDamagedCase{"WithoutModel", [](const std::string&) { return Binary("object TZRNaiveBayes\nend\n"); },
                     "model.zrnb: holds no trained model (no TrainedData, or an empty one)\n"},
        TDamagedCase{"EmptyModel",
                     [](const std::string&) {
                       return Binary("object TZRNaiveBayes\n  TrainedData = (0 0 () () () () () () () ())\nend\n");
                     },
                     "model.zrnb: holds no trained model (no TrainedData, or an empty one)\n"},
        TDamagedCase{"ModelOfNoFeatures",
                     [](const std::string&) {
                       return Binary("object TZRNaiveBayes\n  TrainedData = (1 0 (1.0) (()) (()) (()) (()) (()) (()) (0.0))\nend\n");
                     },
                     "model.zrnb: not a zrnb model: a model of no features\n"},
        TDamagedCase{"OtherComponents",
                     [](const std::string&) {
                       return Binary("object TZRNaiveBayes\n  object X: TZRNaiveBayes\n  end\nend\n");
                     },
                     "model.zrnb: not a zrnb model: it holds other components (X: TZRNaiveBayes)\n"},
        TDamagedCase{"BoundEvent",
                     [](const std::string&) { return Binary("object TZRNaiveBayes\n  OnResult = Foo\nend\n"); },
                     "model.zrnb: not a zrnb model: Method Foo for OnResult not found in TZRNaiveBayes at byte 29\n"},
        TDamagedCase{"MoreClassesThanLabels", Edited("TrainedData = (\n    2\n", "TrainedData = (\n    3\n"),
                     "model.zrnb: not a zrnb model: Invalid stream format: TrainedData: labels: 3 values expected, "
                     "found 2 at byte "},
        TDamagedCase{"MoreFeaturesThanCounts", Edited("TrainedData = (\n    2\n    2\n", "TrainedData = (\n    2\n    3\n"),
                     "model.zrnb: not a zrnb model: Invalid stream format: TrainedData: counts: 3 values per class "
                     "expected, found 2 at byte "},
        TDamagedCase{"AStringForALabel", Edited("      1.0\n", "      '1.0'\n"),
                     "model.zrnb: not a zrnb model: Invalid stream format: a float expected, found vaString at byte "}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// ---------------------------------------------------------------------------
// --proba
// ---------------------------------------------------------------------------

/// Every line: the label, C scores, C probabilities that are prior(c)
/// exp(-score(c) / 2) normalised, and sum to 1.
void ExpectProbabilities(const std::string& AOut, std::size_t AClasses, const std::vector<double>& APriors)
{
  // Subtracting the smallest score before exp makes the best class weigh exp(0) = 1, so the
  // normalisation never divides zero by zero; e.g. scores 4 and 10 under equal priors give weights
  // 1 and e⁻³ ≈ 0.0498, so probabilities of 0.9526 and 0.0474.
  for (const std::string& Line : Lines(AOut)) {
    const std::vector<std::string> F = Fields(Line);
    ASSERT_EQ(F.size(), 1 + 2 * AClasses) << Line;
    double Min = INFINITY, Sum = 0.0, Total = 0.0;
    for (std::size_t C = 0; C < AClasses; ++C)
      Min = std::min(Min, Value(F[1 + C]));
    std::vector<double> Want;
    for (std::size_t C = 0; C < AClasses; ++C) {
      Want.push_back(APriors[C] * std::exp(-(Value(F[1 + C]) - Min) / 2));
      Sum += Want.back();
    }
    for (std::size_t C = 0; C < AClasses; ++C) {
      const double Got = Value(F[1 + AClasses + C]);
      EXPECT_NEAR(Got, Want[C] / Sum, 1e-12) << Line;
      EXPECT_TRUE(Got >= 0.0 && Got <= 1.0) << Line;
      Total += Got;
    }
    // The tolerance for the sum grows with the number of classes, 1e-15 per term.
    EXPECT_NEAR(Total, 1.0, 1e-15 * static_cast<double>(AClasses)) << Line;
  }
}

TEST_F(Zrnb, ProbaIsTheNormalisedDensityUnderUniformOrTrainingPriors)
{
  // Probes at 1e6 and -4000 lie so far from every class that each exp(-score / 2) on its own would
  // be 0; the output must still hold no nan.
  TDataSet D = OneFeature(); // classes 2.5, 1 and -10 have 3, 4 and 1 rows
  D.Probes.push_back({"1e6"});
  D.Probes.push_back({"-4000"});
  Put("train.csv", Labelled(D.Train));
  Put("input.csv", Unlabelled(D.Probes));
  const TRunResult Uniform = RunZrnb({"predict", "--train", "train.csv", "--scores", "--proba", "input.csv"});
  ExpectDone(Uniform);
  ExpectProbabilities(Uniform.Out, 3, {1.0, 1.0, 1.0});
  EXPECT_THAT(Uniform.Out, Not(HasSubstr("nan")));
  const TRunResult Priors =
      RunZrnb({"predict", "--train", "train.csv", "--scores", "--proba", "--priors", "train", "input.csv"});
  ExpectDone(Priors);
  // Training priors are the class counts in class order 2.5, 1, -10: 3, 4 and 1.
  ExpectProbabilities(Priors.Out, 3, {3.0, 4.0, 1.0});
  // Without --scores, only the probabilities follow the label.
  const TRunResult Alone = RunZrnb({"predict", "--train", "train.csv", "--proba", "--priors=uniform", "input.csv"});
  ExpectDone(Alone);
  const std::vector<std::string> A = Lines(Alone.Out), U = Lines(Uniform.Out);
  ASSERT_EQ(A.size(), U.size());
  for (std::size_t R = 0; R < A.size(); ++R) {
    const std::vector<std::string> F = Fields(U[R]);
    // With three classes, Uniform's fields are the label, the scores 1 to 3 and the probabilities
    // 4 to 6; without --scores the line must be the label and those probabilities, joined by
    // commas.
    EXPECT_EQ(A[R], F[0] + "," + F[4] + "," + F[5] + "," + F[6]);
  }
}

} // namespace
