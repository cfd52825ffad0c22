/*
 * Checks a Gaussian classifier that keeps, for each class, per-feature counts and sums, a mean, a
 * matrix of product sums, and the eigenvectors and inverse eigenvalues of its covariance, plus the
 * covariance's log-determinant. Training goes into a TNaiveBayesProbe, whose internal arrays are
 * compared with a direct computation from the fixtures (DirectModel, DirectScore) or with
 * TModelSnapshot copies of other models. Prediction scores each class as its log-determinant plus
 * a squared distance weighted by the inverse eigenvalues; the lowest score wins. Each result
 * reaches the OnResult handler first, then the output pins. The TrainedData property stores every
 * array and restores it exactly, refusing malformed input without touching the model.
 */
#include "classifier/ZRNaiveBayes.h"

#include "ClassifierPinFixtures.h"
#include "NaiveBayesFixtures.h"
#include "classifier/QDFilterTypes.h"
#include "platform/ComponentStream.h"
#include "platform/ComponentText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <utility>

using namespace ClassifierPinFixtures;
using namespace NaiveBayesFixtures;

namespace {

// The value each covariance eigenvalue is raised to when it is smaller: a one-sample class, whose
// covariance is all zero, gets inverse eigenvalues of 1 / Floor and a log-determinant of N *
// log(Floor).
constexpr Real Floor = 1.192092896E-07;
// Non-finite feature values for the prediction-refusal cases.
constexpr Real NaN = std::numeric_limits<Real>::quiet_NaN();
constexpr Real Inf = std::numeric_limits<Real>::infinity();


// ---------------------------------------------------------------------------
// What training leaves in the model
// ---------------------------------------------------------------------------

struct TShapeCase
{
  // Shown as the test's name in the output of gtest, through PrintTo and the name generator of the
  // suite.
  const char* Name;
  // Number of features per sample, number of classes, and samples drawn for each class.
  int Features, Classes, PerClass;
};
void PrintTo(const TShapeCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }


// Parameterised over data set shapes, so the same checks run from a single feature and class up to
// six features and three classes.
class TrainedModel : public ::testing::TestWithParam<TShapeCase>
{
};

// Shapes, symmetry, means, and eigenpairs of the textbook covariance.
TEST_P(TrainedModel, HoldsTheMeansAndAnEigenDecompositionOfEachCovariance)
{
  const TShapeCase P = GetParam();
  // Seed 17 keeps the random data, and so every expected value, the same from run to run.
  const TDataSet D = RandomClasses(17, P.Features, P.Classes, P.PerClass);
  TNaiveBayesProbe NB;
  Train(NB, D, false);
  const std::vector<TDirectClass> Direct = DirectModel(D);
  const std::size_t N = static_cast<std::size_t>(P.Features);
  ASSERT_EQ(NB.FLabels.GetCount(), P.Classes);
  // Each of these arrays has one entry per class.
  for (const auto* A : {&NB.FSum, &NB.FAvg, &NB.FInvEigenValues})
    ASSERT_EQ(A->size(), static_cast<std::size_t>(P.Classes));
  ASSERT_EQ(NB.FClasses.size(), static_cast<std::size_t>(P.Classes));
  for (int C = 0; C < P.Classes; ++C) {
    const TDirectClass& Want = Direct[C];
    EXPECT_EQ(NB.FLabels.GetLabel(C), Want.Label);
    // FCount holds one count per feature; every count of a class equals the class's sample count.
    EXPECT_THAT(NB.FCount[C], ::testing::Each(P.PerClass));
    ASSERT_EQ(NB.FProductSum[C].size(), N);
    ASSERT_EQ(NB.FCovRotateMats[C].size(), N);
    for (std::size_t I = 0; I < N; ++I) {
      // The tolerance is relative, scaled by 1 + |mean|, so large and small means are held to the
      // same number of digits.
      EXPECT_NEAR(NB.FAvg[C][I], Want.Mean[I], 1e-12 * (1 + std::fabs(Want.Mean[I])));
      for (std::size_t J = 0; J < N; ++J)
        EXPECT_EQ(NB.FProductSum[C][I][J], NB.FProductSum[C][J][I]) << "product sums are symmetric";
    }
    for (std::size_t I = 0; I < N; ++I) {
      // The model keeps only inverse eigenvalues, so the eigenvalue is recovered by taking the
      // reciprocal.
      const Real Lambda = 1.0 / NB.FInvEigenValues[C][I];
      if (I > 0) {
        // Eigenvalues must not rise from one index to the next; the factor 1 + 1e-12 allows
        // rounding between nearly equal ones.
        EXPECT_LE(Lambda, 1.0 / NB.FInvEigenValues[C][I - 1] * (1 + 1e-12)) << "descending";
      }
      const std::vector<Real>& U = NB.FCovRotateMats[C][I];
      Real Norm = 0.0;
      // Multiplies the textbook covariance by eigenvector U and checks that the result is Lambda *
      // U, component by component.
      for (std::size_t J = 0; J < N; ++J) {
        Real SigmaU = 0.0;
        for (std::size_t K = 0; K < N; ++K)
          SigmaU += Want.Cov[J][K] * U[K];
        EXPECT_NEAR(SigmaU, Lambda * U[J], 1e-9 * (1 + Lambda)) << "class " << C << " pair " << I;
        Norm += U[J] * U[J];
      }
      // Each stored eigenvector must have unit length, since prediction projects onto it without
      // normalising.
      EXPECT_NEAR(Norm, 1.0, 1e-12);
    }
    // FClasses holds each class's log-determinant, which must match the one computed directly from
    // the covariance.
    EXPECT_NEAR(NB.FClasses[C], Want.LogDet, 1e-9 * (1 + std::fabs(Want.LogDet)));
  }
}

INSTANTIATE_TEST_SUITE_P(NaiveBayes, TrainedModel,
                         ::testing::Values(TShapeCase{"OneFeatureOneClass", 1, 1, 5},
                                           TShapeCase{"TwoFeaturesThreeClasses", 2, 3, 20},
                                           TShapeCase{"FourFeaturesTwoClasses", 4, 2, 30},
                                           TShapeCase{"SixFeaturesThreeClasses", 6, 3, 40}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Parameterised over the number of features of a class that has only one sample.
class SingleSample : public ::testing::TestWithParam<int>
{
};

// One sample: no division, an all-zero covariance, every eigenvalue floored.
TEST_P(SingleSample, ClassHasTheFlooredLogDeterminant)
{
  const int N = GetParam();
  TDataSet D;
  // The lone sample of class 1 has every value 3.5, so its mean is 3.5 and its covariance is all
  // zero.
  D.Features.push_back(std::vector<Real>(N, 3.5));
  D.Labels.push_back(1.0);
  for (int S = 0; S < 4; ++S) { // a second, ordinary class beside it
    std::vector<Real> X(N);
    for (int I = 0; I < N; ++I)
      X[I] = (S * 7 + I * 3) % 5;
    D.Features.push_back(X);
    D.Labels.push_back(2.0);
  }
  TNaiveBayesProbe NB;
  Train(NB, D, false);
  EXPECT_THAT(NB.FCount[0], ::testing::Each(1));
  EXPECT_THAT(NB.FAvg[0], ::testing::Each(3.5));
  EXPECT_THAT(NB.FInvEigenValues[0], ::testing::Each(1.0 / Floor));
  // The log-determinant is the sum of N floored eigenvalues' logarithms, N * log(Floor).
  EXPECT_NEAR(NB.FClasses[0], N * std::log(Floor), 1e-12 * N);
  // Divided by N this is log(Floor) alone, checked against a fixed number as well as against
  // std::log.
  EXPECT_NEAR(NB.FClasses[0] / N, -15.942385, 1e-6) << "about -15.94 per feature";
}

INSTANTIATE_TEST_SUITE_P(NaiveBayes, SingleSample, ::testing::Values(1, 2, 3, 5));

TEST(NaiveBayes, LabelsAreMatchedExactly)
{
  TNaiveBayesProbe NB;
  // The two labels differ only by 1e-10, yet they must form two classes of two samples each, so
  // labels are compared without tolerance.
  Train(NB, {{{0.0}, {1.0}, {2.0}, {3.0}}, {1.0, 1.0000000001, 1.0, 1.0000000001}}, false);
  EXPECT_THAT(NB.Labels(), ::testing::ElementsAre(1.0, 1.0000000001));
  EXPECT_THAT(NB.FCount, ::testing::ElementsAre(::testing::ElementsAre(2), ::testing::ElementsAre(2)));
}

TEST(NaiveBayes, ClassesFollowTheOrderOfFirstAppearance)
{
  TNaiveBayesProbe NB;
  // Label 3 appears first, then 1, then 2, so class indices follow first appearance, not sorted
  // order; the sums are 1+3, 2+6 and 4+8.
  Train(NB, {{{1.0}, {2.0}, {3.0}, {4.0}, {6.0}, {8.0}}, {3.0, 1.0, 3.0, 2.0, 1.0, 2.0}}, false);
  EXPECT_THAT(NB.Labels(), ::testing::ElementsAre(3.0, 1.0, 2.0));
  EXPECT_THAT(NB.FSum, ::testing::ElementsAre(::testing::ElementsAre(4.0), ::testing::ElementsAre(8.0),
                                              ::testing::ElementsAre(12.0)));
  const TPrediction P = PredictOnce(NB, {2.5});
  // The items of a prediction result come in class-index order as well.
  EXPECT_THAT(P.ClassLabels, ::testing::ElementsAre(3.0, 1.0, 2.0)) << "result items in class-index order";
}

TEST(NaiveBayes, RetrainingFromScratchForgetsTheEarlierModel)
{
  const TDataSet First = RandomClasses(3, 2, 3, 10);
  TDataSet Second = RandomClasses(4, 3, 2, 12);
  // Reversing the labels makes the first row carry the label that RandomClasses gives its later
  // class.
  std::reverse(Second.Labels.begin(), Second.Labels.end()); // the second class is met first
  TNaiveBayesProbe Retrained, Fresh;
  Train(Retrained, First, false);
  Train(Retrained, Second, false);
  Train(Fresh, Second, false);
  // The retrained model's classes follow the second data set's order; nothing of the first set's
  // classes is left.
  EXPECT_THAT(Retrained.Labels(), ::testing::ElementsAre(20.0, 10.0));
  EXPECT_EQ(TModelSnapshot::Of(Retrained), TModelSnapshot::Of(Fresh));
}

// Adding the same samples again gives the model of the doubled data set: the
// sums accumulate in the same order, so the arrays are identical.
TEST(NaiveBayes, UpdateWithTheSameDataDoublesSumsAndCounts)
{
  const TDataSet D = RandomClasses(5, 3, 3, 15);
  TNaiveBayesProbe Updated, Doubled, Once;
  Train(Once, D, false);
  Train(Updated, D, false);
  // Update = true adds D's samples to the sums and counts already trained on D.
  Train(Updated, D, true);
  TDataSet Twice = D;
  Twice.Features.insert(Twice.Features.end(), D.Features.begin(), D.Features.end());
  Twice.Labels.insert(Twice.Labels.end(), D.Labels.begin(), D.Labels.end());
  Train(Doubled, Twice, false);
  EXPECT_EQ(TModelSnapshot::Of(Updated), TModelSnapshot::Of(Doubled));
  for (std::size_t C = 0; C < 3; ++C) {
    EXPECT_THAT(Updated.FCount[C], ::testing::Each(30));
    for (std::size_t I = 0; I < 3; ++I)
      EXPECT_DOUBLE_EQ(Updated.FSum[C][I], 2 * Once.FSum[C][I]);
  }
  // Divisor 2N - 1 instead of N - 1: each eigenvalue shrinks by (N - 1) * 2 / (2N - 1).
  for (std::size_t I = 0; I < 3; ++I)
    EXPECT_NEAR(Once.FInvEigenValues[0][I] / Updated.FInvEigenValues[0][I], 14.0 * 2 / 29, 1e-9);
}

// Without samples an update recomputes the model from the sums it has.
TEST(NaiveBayes, UpdateWithoutSamplesKeepsTheModel)
{
  const TDataSet D = DemoClusters(8);
  TNaiveBayesProbe NB;
  Train(NB, D, false);
  const TModelSnapshot Before = TModelSnapshot::Of(NB);
  // An update with no features and no labels: the model is rebuilt from its stored sums and must
  // come out unchanged.
  Train(NB, {{}, {}}, true);
  EXPECT_EQ(TModelSnapshot::Of(NB), Before);
}

// A matrix is read in place, any other array item by item: the same model.
TEST(NaiveBayes, AMatrixAndAListOfTheSameRowsTrainTheSameModel)
{
  const TDataSet D = RandomClasses(12, 3, 3, 25);
  TNaiveBayesProbe FromMatrix, FromList;
  // Matrix and List turn the same rows into the two kinds of feature array that Train accepts.
  FromMatrix.Train(Matrix(D.Features), RealBuffer(D.Labels), false);
  FromList.Train(List(D.Features), RealBuffer(D.Labels), false);
  EXPECT_EQ(TModelSnapshot::Of(FromMatrix), TModelSnapshot::Of(FromList));
  // An update from each kind of array must also leave both models equal.
  FromMatrix.Train(Matrix(D.Features), RealBuffer(D.Labels), true);
  FromList.Train(List(D.Features), RealBuffer(D.Labels), true);
  EXPECT_EQ(TModelSnapshot::Of(FromMatrix), TModelSnapshot::Of(FromList));
}

/// A list that hands out a fresh copy of an item on every GetItem, as a
/// matrix used to, and notes how many of its copies someone else still held
/// when the next one was asked for.
class TCopyingList : public TQDRealBufferList
{
public:
  static TRef<TCopyingList> Create(const TSamples& ARows)
  {
    // Each row becomes one buffer item of the list.
    TRef<TCopyingList> L(new TCopyingList);
    for (const std::vector<Real>& Row : ARows)
      L->Append(RealBuffer(Row));
    return L;
  }
  TRef<IQDRealBuffer> GetItem(Integer Index) override
  {
    // A copy is counted as held elsewhere when its reference count is above 1, the one reference
    // in FCopies.
    int Held = 0;
    for (const TRef<TQDRealBuffer>& Copy : FCopies)
      Held += Copy->RefCount() > 1;
    // MostHeld records, over all GetItem calls, the most copies still held by the caller at the
    // moment a new item was asked for.
    MostHeld = std::max(MostHeld, Held);
    const TRef<IQDRealBuffer> Item = TQDRealBufferList::GetItem(Index);
    // Hands out a new buffer holding a copy of the item's data instead of the stored item, so each
    // reference the caller keeps can be seen.
    FCopies.push_back(TQDRealBuffer::CreateData(Item->Read(), Item->GetSize()));
    return FCopies.back();
  }
  // The largest number of copies seen held outside the list at any GetItem call; 0 means each item
  // was released before the next one was fetched.
  int MostHeld = 0;

private:
  // Every copy stays here, so its reference count shows whether the caller still holds it.
  std::vector<TRef<TQDRealBuffer>> FCopies; // every copy handed out
};

// Memory: training holds one item at a time, whatever the number of items.
TEST(NaiveBayes, TrainingHoldsNoItemWhenItAsksForTheNext)
{
  const TDataSet D = RandomClasses(13, 2, 3, 40);
  TRef<TCopyingList> Items = TCopyingList::Create(D.Features);
  TNaiveBayesProbe NB, Reference;
  // The list is passed as a feature array, so Train fetches items through the overridden GetItem.
  NB.Train(TRef<IQDRealBufferArray>(Items.Get()), RealBuffer(D.Labels), false);
  // Zero means training released each item before fetching the next.
  EXPECT_EQ(Items->MostHeld, 0);
  Train(Reference, D, false);
  // The copying list must train the same model as the plain fixture path.
  EXPECT_EQ(TModelSnapshot::Of(NB), TModelSnapshot::Of(Reference));
}

// With 60 features of standard deviation about 10^3 the determinant of each
// covariance is past the largest double, its logarithm (about 900) is not.
TEST(NaiveBayes, ADeterminantPastTheLargestDoubleKeepsAFiniteLogarithm)
{
  // 60 features, two classes of 150 samples each, later scaled by 1000.
  TDataSet D = RandomClasses(21, 60, 2, 150);
  for (std::vector<Real>& Row : D.Features)
    for (Real& V : Row)
      V *= 1000.0;
  TNaiveBayesProbe NB;
  Train(NB, D, false);
  const std::vector<TDirectClass> Direct = DirectModel(D);
  for (std::size_t C = 0; C < Direct.size(); ++C) {
    // The log of the largest double is about 709.8, so a log-determinant above 710 means the
    // determinant itself cannot be a double.
    ASSERT_GT(Direct[C].LogDet, 710.0) << "the determinant itself must overflow";
    // The model's log-determinant stays finite and matches the direct one to relative 1e-9.
    EXPECT_NEAR(NB.FClasses[C], Direct[C].LogDet, 1e-9 * std::fabs(Direct[C].LogDet)) << "class " << C;
  }
  // Every 37th sample is predicted; each must score like the direct computation and land in its
  // own class.
  for (std::size_t R = 0; R < D.Features.size(); R += 37) {
    const TPrediction P = PredictOnce(NB, D.Features[R]);
    for (std::size_t C = 0; C < Direct.size(); ++C)
      EXPECT_NEAR(P.Scores[C], DirectScore(Direct[C], D.Features[R]), 1e-6 * (1 + std::fabs(P.Scores[C])));
    EXPECT_EQ(P.ResultClass, D.Labels[R]) << "sample " << R;
  }
}

TEST(NaiveBayes, ClearEmptiesTheModel)
{
  TNaiveBayesProbe NB;
  Train(NB, DemoClusters(1), false);
  NB.Clear();
  // After Clear the model equals a default snapshot, with every array empty.
  EXPECT_EQ(TModelSnapshot::Of(NB), TModelSnapshot{});
  // A cleared model refuses to predict, as one never trained does.
  ExpectError<EZRClassifierError>([&] { PredictOnce(NB, {1.0, 2.0}); }, "Predict: the model is not trained");
}

// ---------------------------------------------------------------------------
// Training input the model cannot take: refused before anything changes
// ---------------------------------------------------------------------------

struct TTrainErrorCase
{
  const char* Name;
  bool Pretrained; // on the base set: labels 1, 2 and two features
  // Training rows; rows may differ in length for the length-mismatch case.
  TSamples Features;
  // One response per row, except where the case tests a shortfall.
  std::vector<Real> Labels;
  // Passed as Train's update flag.
  bool Update;
  // Replace the features with null, the responses with null, or the features with a list that
  // yields a null item after its rows.
  bool NullFeatures, NullResponses, MissingItem;
  // Text the raised EZRClassifierError must carry.
  std::string Message;
};
void PrintTo(const TTrainErrorCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }


class TrainRefuses : public ::testing::TestWithParam<TTrainErrorCase>
{
};

/// The items of a list and one more, empty, after them, as an array of
/// another kind might hand them out (a buffer list itself holds no empty item).
class TListWithAMissingItem : public TQDRealBufferList
{
public:
  // Reports one more item than the list holds.
  Integer GetCount() override { return TQDRealBufferList::GetCount() + 1; }
  TRef<IQDRealBuffer> GetItem(Integer Index) override
  {
    // The extra last index yields a null buffer; every other index yields the stored item.
    return Index == TQDRealBufferList::GetCount() ? nullptr : TQDRealBufferList::GetItem(Index);
  }
};

TEST_P(TrainRefuses, WithAMessageAndLeavesTheModelAlone)
{
  const TTrainErrorCase P = GetParam();
  TNaiveBayesProbe NB;
  if (P.Pretrained)
    Train(NB, {{{0, 0}, {1, 2}, {2, 1}, {5, 5}, {6, 7}, {7, 5}}, {1, 1, 1, 2, 2, 2}}, false);
  const TModelSnapshot Before = TModelSnapshot::Of(NB);
  TRef<IQDRealBufferArray> Features = List(P.Features);
  if (P.MissingItem) {
    TRef<TListWithAMissingItem> Holed(new TListWithAMissingItem);
    // The wrapping list takes over the features' items, then one null item follows them.
    Holed->Assign(Features);
    Features = Holed;
  }
  if (P.NullFeatures)
    Features = nullptr;
  TRef<IQDRealBuffer> Responses = RealBuffer(P.Labels);
  if (P.NullResponses)
    Responses = nullptr;
  ExpectError<EZRClassifierError>([&] { NB.Train(Features, Responses, P.Update); }, P.Message);
  // A refused Train must leave every array exactly as it was before the call.
  EXPECT_EQ(TModelSnapshot::Of(NB), Before);
  // A matrix, whose rows are read in place, is refused alike.
  const bool Rectangular = std::all_of(P.Features.begin(), P.Features.end(), [&](const std::vector<Real>& ARow) {
    return ARow.size() == P.Features.front().size();
  });
  // The matrix path is also tried, but only where a matrix can be built: rows present, non-null,
  // all of one length, and responses given.
  if (!P.NullFeatures && !P.MissingItem && !P.Features.empty() && Rectangular && Responses) {
    ExpectError<EZRClassifierError>([&] { NB.Train(Matrix(P.Features), Responses, P.Update); }, P.Message);
    EXPECT_EQ(TModelSnapshot::Of(NB), Before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    NaiveBayes, TrainRefuses,
    ::testing::Values(
        TTrainErrorCase{"ItemsOfDifferentLengths", true, {{1, 2}, {3, 4}, {5, 6, 7}}, {1, 2, 1}, false,
                        false, false, false, "Train: training item 2 has 3 features, item 0 has 2"},
        TTrainErrorCase{"FewerResponsesThanItems", true, {{1, 2}, {3, 4}, {5, 6}}, {1, 2}, false, false,
                        false, false, "Train: 3 training items but only 2 responses"},
        TTrainErrorCase{"UpdateWithANewLabel", true, {{1, 2}, {3, 4}}, {2, 3}, true, false, false, false,
                        "Train: label 3 of item 1 is not in the model"},
        TTrainErrorCase{"UpdateWithLongerItems", true, {{1, 2, 3}}, {1}, true, false, false, false,
                        "Train: the training items have 3 features, the model has 2"},
        TTrainErrorCase{"UpdateWithShorterItems", true, {{1}}, {1}, true, false, false, false,
                        "Train: the training items have 1 features, the model has 2"},
        TTrainErrorCase{"UpdateOfAnEmptyModel", false, {{1, 2}}, {1}, true, false, false, false,
                        "Train: the training items have 2 features, the model has 0"},
        TTrainErrorCase{"MissingItem", true, {{1, 2}}, {1, 2}, false, false, false, true,
                        "Train: training item 1 is missing"},
        TTrainErrorCase{"NoFeatures", true, {}, {1}, false, true, false, false, "Train: no training features"},
        TTrainErrorCase{"NoResponses", true, {{1, 2}}, {}, false, false, true, false, "Train: no responses"},
        // Products of values near 1e160 overflow: the covariance is not finite.
        TTrainErrorCase{"SumsOverflowInTheSecondClass", true, {{1, 2}, {2, 1}, {1e160, 1}, {-2e160, 3}},
                        {1, 1, 2.5, 2.5}, false, false, false, false,
                        "Train: the covariance of class 2.5 is not finite: feature values too large"},
        TTrainErrorCase{"SumsOverflowInAnUpdate", true, {{3, 3}, {1e200, 4}}, {1, 2}, true, false, false, false,
                        "Train: the covariance of class 2 is not finite: feature values too large"},
        // Finite sums and covariance (every element 7.2e307), but its largest
        // eigenvalue, 3 x 7.2e307, is past the largest double.
        TTrainErrorCase{"EigenvalueOverflows", true, {{0, 0, 0}, {1.2e154, 1.2e154, 1.2e154}}, {4, 4}, false,
                        false, false, false,
                        "Train: the covariance of class 4 is not finite: feature values too large"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// ---------------------------------------------------------------------------
// Prediction
// ---------------------------------------------------------------------------

// Mirror-image classes score a point halfway between them exactly alike.
struct TTieCase
{
  // Shown as the test's name.
  const char* Name;
  // Label of the first two samples, which are met first, and label of the last two.
  Real FirstLabel, SecondLabel;
};
void PrintTo(const TTieCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }


class EqualScores : public ::testing::TestWithParam<TTieCase>
{
};

TEST_P(EqualScores, GoToTheClassMetFirst)
{
  const TTieCase P = GetParam();
  TNaiveBayesProbe NB;
  // Samples -2, -4 and 2, 4 mirror each other about 0: means -3 and 3, the same variance, so point
  // 0 scores both classes alike.
  Train(NB, {{{-2}, {-4}, {2}, {4}}, {P.FirstLabel, P.FirstLabel, P.SecondLabel, P.SecondLabel}}, false);
  const TPrediction R = PredictOnce(NB, {0.0});
  ASSERT_EQ(R.Scores.size(), 2u);
  // Without an exact tie the test would not reach the tie-breaking rule at all.
  ASSERT_EQ(R.Scores[0], R.Scores[1]) << "the case needs an exact tie";
  // On an exact tie the first class met wins, whether its label is lower or higher.
  EXPECT_EQ(R.ResultClass, P.FirstLabel);
}

INSTANTIATE_TEST_SUITE_P(NaiveBayes, EqualScores,
                         ::testing::Values(TTieCase{"LowerLabelFirst", 1.0, 2.0},
                                           TTieCase{"HigherLabelFirst", 7.0, -3.0}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Every prediction agrees with a direct computation (explicit inverse and
// determinant), except where the two best scores are too close to call.
struct TCrossCase
{
  const char* Name;
  // Training data for the model and for the direct computation.
  TDataSet Data;
  // Points to predict, each with as many values as the data has features.
  std::vector<std::vector<Real>> Points;
};
void PrintTo(const TCrossCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }


TCrossCase DemoCase()
{
  TCrossCase C{"DemoClustersOnTheWholePlane", DemoClusters(20240611), {}};
  // A grid over [0, 500) with step 2 in each axis: 250 x 250 = 62500 points.
  for (int Y = 0; Y < 500; Y += 2)
    for (int X = 0; X < 500; X += 2)
      C.Points.push_back({Real(X), Real(Y)});
  return C;
}

TCrossCase RandomCase()
{
  TCrossCase C{"FourFeaturesThreeClasses", RandomClasses(99, 4, 3, 40), {}};
  // A fixed seed keeps the 20000 random points the same on every run.
  std::mt19937 Gen(7);
  std::uniform_real_distribution<Real> U(-12.0, 12.0);
  for (int K = 0; K < 20000; ++K)
    C.Points.push_back({U(Gen), U(Gen), U(Gen), U(Gen)});
  return C;
}

class CrossCheck : public ::testing::TestWithParam<TCrossCase>
{
};

TEST_P(CrossCheck, PredictionsMatchTheDirectComputation)
{
  const TCrossCase& P = GetParam();
  TNaiveBayesProbe NB;
  Train(NB, P.Data, false);
  const std::vector<TDirectClass> Direct = DirectModel(P.Data);
  // One buffer, reused for every point with its values overwritten before each Predict.
  TRef<TQDRealBuffer> Probe = TQDRealBuffer::CreateSize(static_cast<Cardinal>(P.Points.front().size()));
  Real Got = 0.0;
  std::vector<Real> GotScores;
  // Records the winning class and every class score of each prediction.
  TResultHandler Handler([&](TObject*, const TRef<IQDRealBuffer>&, TZRNaiveBayesResult* AResult) {
    Got = AResult->GetResultClass();
    GotScores.clear();
    for (Integer I = 0; I < AResult->GetCount(); ++I)
      GotScores.push_back(AResult->GetItem(I)->GetProbability());
  });
  NB.SetOnResult(Handler.Event());
  int Compared = 0, Mismatches = 0;
  for (const std::vector<Real>& X : P.Points) {
    for (std::size_t I = 0; I < X.size(); ++I)
      Probe->SetItem(static_cast<Integer>(I), X[I]);
    NB.Predict(Probe);
    std::vector<Real> Scores;
    for (const TDirectClass& C : Direct)
      Scores.push_back(DirectScore(C, X));
    std::vector<Real> Sorted = Scores;
    std::sort(Sorted.begin(), Sorted.end());
    for (std::size_t C = 0; C < Scores.size(); ++C)
      EXPECT_NEAR(GotScores[C], Scores[C], 1e-9 * (1 + std::fabs(Scores[C]))) << "class " << C;
    // Points where the two best direct scores are within relative 1e-9 are not checked for the
    // winner, as rounding could pick either.
    if (Sorted[1] - Sorted[0] <= 1e-9 * (1 + std::fabs(Sorted[0])))
      continue;
    ++Compared;
    const Real Want = Direct[std::min_element(Scores.begin(), Scores.end()) - Scores.begin()].Label;
    // Only the first five mismatches are reported, to keep the output short; all are counted.
    if (Got != Want && ++Mismatches <= 5)
      ADD_FAILURE() << "point (" << X[0] << ", " << X[1] << ", ...): got " << Got << ", want " << Want;
  }
  EXPECT_EQ(Mismatches, 0);
  // More than nine tenths of the points must be clear enough to check, so the tie skip cannot
  // empty the test.
  EXPECT_GT(Compared, static_cast<int>(P.Points.size()) * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(NaiveBayes, CrossCheck, ::testing::Values(DemoCase(), RandomCase()),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(NaiveBayes, OnResultGetsTheSenderTheFeaturesAndTheOnlyReference)
{
  TNaiveBayesProbe NB;
  Train(NB, DemoClusters(2), false);
  TRef<IQDRealBuffer> Features = RealBuffer({100.0, 50.0});
  int Calls = 0;
  TRef<TZRNaiveBayesResult> Kept;
  TResultHandler Handler([&](TObject* ASender, const TRef<IQDRealBuffer>& AFeatures, TZRNaiveBayesResult* AResult) {
    ++Calls;
    EXPECT_EQ(ASender, &NB);
    // The handler receives the same buffer object Predict was given, not a copy.
    EXPECT_EQ(AFeatures.Get(), Features.Get()) << "the interface Predict received";
    // Inside the handler Predict holds the result's only reference.
    EXPECT_EQ(AResult->RefCount(), 1) << "Predict holds the one reference";
    // Keeping a reference here lets the test see the result after Predict returns.
    Kept = AResult;
  });
  NB.SetOnResult(Handler.Event());
  NB.Predict(Features);
  ASSERT_EQ(Calls, 1);
  ASSERT_TRUE(Kept);
  // Back to one reference: the one in Kept, so Predict released its own.
  EXPECT_EQ(Kept->RefCount(), 1) << "Predict dropped its reference on return";
  ASSERT_EQ(Kept->GetCount(), 3);
  // Point (100, 50) falls in class 1 of the demo clusters.
  EXPECT_EQ(Kept->GetResultClass(), 1.0);
  EXPECT_TRUE(Query<IZRNaiveBayesResult>(Kept.Get()));
  EXPECT_FALSE(Query<IQDData>(Kept.Get()));
  // Indices -1 and 3 fall outside a result of three items and raise a list error naming the index.
  for (Integer Bad : {-1, 3})
    ExpectError<EListError>([&] { Kept->GetItem(Bad); }, Format("List index out of bounds (%d)", Bad));
}

TEST(NaiveBayes, HandlerErrorPropagatesAndTheListIsStillReleased)
{
  TNaiveBayesProbe NB;
  Train(NB, DemoClusters(2), false);
  TRef<TZRNaiveBayesResult> Kept;
  TResultHandler Handler([&](TObject*, const TRef<IQDRealBuffer>&, TZRNaiveBayesResult* AResult) {
    Kept = AResult;
    // The handler raises after taking its own reference to the result.
    throw ERangeError("from the handler");
  });
  NB.SetOnResult(Handler.Event());
  ExpectError<ERangeError>([&] { NB.Predict(RealBuffer({1.0, 1.0})); }, "from the handler");
  ASSERT_TRUE(Kept);
  // Predict dropped its reference even though the handler raised.
  EXPECT_EQ(Kept->RefCount(), 1);
}

class TReassigningForm : public TObject
{
public:
  explicit TReassigningForm(TZRNaiveBayes& AModel) : FModel(AModel) {}
  void First(TObject*, const TRef<IQDRealBuffer>&, TZRNaiveBayesResult*)
  {
    ++FirstCalls;
    // Replaces the handler from within itself; the change applies from the next Predict on.
    FModel.SetOnResult(MakeEvent<&TReassigningForm::Second>(this));
  }
  void Second(TObject*, const TRef<IQDRealBuffer>&, TZRNaiveBayesResult*) { ++SecondCalls; }
  int FirstCalls = 0, SecondCalls = 0;

private:
  // The classifier whose event is reassigned; it must outlive this object.
  TZRNaiveBayes& FModel;
};

TEST(NaiveBayes, AHandlerMayReassignTheEventWhileItRuns)
{
  TNaiveBayesProbe NB;
  Train(NB, DemoClusters(2), false);
  TReassigningForm Form(NB);
  NB.SetOnResult(MakeEvent<&TReassigningForm::First>(&Form));
  NB.Predict(RealBuffer({1.0, 1.0}));
  NB.Predict(RealBuffer({1.0, 1.0}));
  // The first Predict ran First only, the second Predict ran Second only.
  EXPECT_EQ(Form.FirstCalls, 1);
  EXPECT_EQ(Form.SecondCalls, 1);
  NB.SetOnResult({});
  // Assigning an empty event leaves none assigned.
  EXPECT_FALSE(NB.GetOnResult());
  NB.Predict(RealBuffer({1.0, 1.0})); // unassigned: nothing is called
  EXPECT_EQ(Form.SecondCalls, 1);
}

struct TPredictErrorCase
{
  const char* Name;
  // Whether the classifier is trained on the demo clusters, of two features.
  bool Trained;
  std::vector<Real> Features;
  // Passes a null buffer in place of the features.
  bool NullFeatures;
  std::string Message;
};
void PrintTo(const TPredictErrorCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }


class PredictRefuses : public ::testing::TestWithParam<TPredictErrorCase>
{
};

TEST_P(PredictRefuses, WithAMessageAndWithoutCallingOnResult)
{
  const TPredictErrorCase P = GetParam();
  TNaiveBayesProbe NB;
  if (P.Trained)
    Train(NB, DemoClusters(3), false);
  int Calls = 0;
  TResultHandler Handler([&](TObject*, const TRef<IQDRealBuffer>&, TZRNaiveBayesResult*) { ++Calls; });
  NB.SetOnResult(Handler.Event());
  TRef<IQDRealBuffer> Features = P.NullFeatures ? nullptr : RealBuffer(P.Features);
  ExpectError<EZRClassifierError>([&] { NB.Predict(Features); }, P.Message);
  // A refused prediction never reaches OnResult.
  EXPECT_EQ(Calls, 0);
}


INSTANTIATE_TEST_SUITE_P(
    NaiveBayes, PredictRefuses,
    ::testing::Values(
        TPredictErrorCase{"EmptyModel", false, {1, 2}, false, "Predict: the model is not trained"},
        TPredictErrorCase{"TooFewValues", true, {1}, false, "Predict: the feature vector has 1 values, the model has 2"},
        TPredictErrorCase{"TooManyValues", true, {1, 2, 3}, false,
                          "Predict: the feature vector has 3 values, the model has 2"},
        TPredictErrorCase{"NoValues", true, {}, false, "Predict: the feature vector has 0 values, the model has 2"},
        TPredictErrorCase{"NotANumber", true, {NaN, 2}, false, "Predict: value 0 of the feature vector is not finite"},
        TPredictErrorCase{"Infinite", true, {1, -Inf}, false, "Predict: value 1 of the feature vector is not finite"},
        // Finite, but so far from every class that each squared distance overflows.
        TPredictErrorCase{"FarFromEveryClass", true, {1e200, -1e200}, false,
                          "Predict: every class score overflows (none is below 1.7E308)"},
        TPredictErrorCase{"NoFeatures", true, {}, true, "Predict: no feature vector"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// ---------------------------------------------------------------------------
// The component: the event bound by name, the step after the event
// ---------------------------------------------------------------------------

/// A root that publishes a handler, as the demo's form does.
class TResultForm : public TComponent
{
  ZR_CLASS(TResultForm, TComponent)
public:
  using TComponent::TComponent;
  // Published by name, so that a stored form can bind OnResult to it.
  void ZRNaiveBayes1Result(TObject* ASender, const TRef<IQDRealBuffer>&, TZRNaiveBayesResult* AResult)
  {
    // Records each call's sender and winning class, in call order.
    Senders.push_back(ASender);
    Classes.push_back(AResult->GetResultClass());
  }
  std::vector<TObject*> Senders;
  std::vector<Real> Classes;
};

} // namespace
// Registers ZRNaiveBayes1Result under its name, so the stored form's OnResult =
// ZRNaiveBayes1Result can find it on a TResultForm.
ZR_PUBLISHED(TResultForm, ZR_METHOD(ZRNaiveBayes1Result))
namespace {

// A form whose classifier's OnResult names the form's published method; also the exact text
// written back out.
const char* const BoundForm = R"(object Form1: TResultForm
  object ZRNaiveBayes1: TZRNaiveBayes
    OnResult = ZRNaiveBayes1Result
  end
end
)";

TEST(NaiveBayesComponent, AStoredFormCreatesItAndBindsOnResultByMethodName)
{
  TResultForm Form(nullptr);
  // Reading creates ZRNaiveBayes1 as a child of Form and binds its event to the form's method.
  ReadComponentFromText(BoundForm, &Form);
  auto* NB = dynamic_cast<TZRNaiveBayes*>(Form.FindComponent("ZRNaiveBayes1"));
  ASSERT_NE(NB, nullptr);
  EXPECT_EQ(NB->GetOwner(), &Form);
  EXPECT_FALSE(NB->GetSaveTraining());
  Train(*NB, DemoClusters(4), false);
  // Point (10, 10) is class 1 and (400, 200) is class 2 in the demo clusters.
  NB->Predict(RealBuffer({10.0, 10.0}));
  // ProcessFeatures fires OnResult just as Predict does.
  NB->ProcessFeatures(RealBuffer({400.0, 200.0}));
  EXPECT_EQ(Form.Classes, (std::vector<Real>{1.0, 2.0}));
  EXPECT_EQ(Form.Senders, (std::vector<TObject*>{NB, NB}));
  // Stored again, the event names the method; the untrained default stores
  // no model.
  EXPECT_EQ(WriteComponentToText(&Form), BoundForm);
}

TEST(NaiveBayesComponent, PublishesSaveTrainingAndOnResultAndIsRegistered)
{
  // The class is registered under its name, so streaming can create it.
  EXPECT_EQ(GetClass("TZRNaiveBayes"), &TZRNaiveBayes::StaticClass());
  TNaiveBayesProbe NB;
  const TPropInfo* Save = GetPropInfo(&NB, "SaveTraining");
  ASSERT_NE(Save, nullptr);
  EXPECT_EQ(Save->PropType->Kind, tkEnumeration);
  // SaveTraining is an enumeration-kind property: ordinal 0 is false and 1 is true.
  EXPECT_EQ(GetOrdProp(&NB, *Save), 0);
  SetOrdProp(&NB, *Save, 1);
  EXPECT_TRUE(NB.GetSaveTraining());
  const TPropInfo* OnResult = GetPropInfo(&NB, "OnResult");
  ASSERT_NE(OnResult, nullptr);
  EXPECT_EQ(OnResult->PropType->Kind, tkMethod);
  EXPECT_EQ(OnResult->PropType->Name, "TZRNaiveBayesResultEvent");
}

/// Records the event and the step after it.
class TSendingNaiveBayes : public TNaiveBayesProbe
{
public:
  std::vector<std::string> Log;

protected:
  // Records the item count and winning class of each result instead of sending it.
  void SendPrediction(TZRNaiveBayesResult& AResult) override
  {
    Log.push_back("send " + std::to_string(AResult.GetCount()) + " " + std::to_string(AResult.GetResultClass()));
  }
};

TEST(NaiveBayesComponent, SendsEveryPredictionAfterTheEventUnlessTheHandlerRaises)
{
  TSendingNaiveBayes NB;
  Train(NB, DemoClusters(5), false);
  // With no handler the result is still sent.
  NB.Predict(RealBuffer({10.0, 10.0})); // no handler
  bool Raise = false;
  TResultHandler Handler([&](TObject*, const TRef<IQDRealBuffer>&, TZRNaiveBayesResult*) {
    NB.Log.push_back("event");
    if (Raise)
      throw ERangeError("from the handler");
  });
  NB.SetOnResult(Handler.Event());
  NB.Predict(RealBuffer({400.0, 200.0}));
  Raise = true;
  // The handler raises, so nothing is sent after it.
  EXPECT_THROW(NB.Predict(RealBuffer({10.0, 400.0})), ERangeError);
  // A one-value vector is refused before the event fires.
  EXPECT_THROW(NB.Predict(RealBuffer({1.0})), EZRClassifierError);
  // One send before any handler, then event-then-send, then an event with no send, and nothing for
  // the refused vector.
  EXPECT_EQ(NB.Log, (std::vector<std::string>{"send 3 1.000000", "event", "send 3 2.000000", "event"}));
}

// ---------------------------------------------------------------------------
// The prediction on the output pins
// ---------------------------------------------------------------------------

/// A trained classifier with a real sink on ClassOutputPin and a real buffer
/// sink on OutputPin.
struct TLinkedOutputs
{
  THost Host; // owns the sinks; declared first, so it goes last
  TNaiveBayesProbe NB;
  TRealRecorder Classes;
  TBufferRecorder Scores;

  // Trains on the demo clusters and links a real sink to the class output and a real buffer sink
  // to the score output.
  TLinkedOutputs()
  {
    Train(NB, DemoClusters(6), false);
    EXPECT_TRUE(NB.GetClassOutputPin()->Connect(Host.Make<TXNRealSinkPin>(nullptr, Classes.Event())));
    EXPECT_TRUE(NB.GetOutputPin()->Connect(Host.Make<TQDXNRealSinkPin>(nullptr, Scores.Event())));
    // A new link brings the class output's present value; predictions come
    // after it.
    EXPECT_EQ(Classes.Values, (std::vector<Real>{0.0}));
    Classes.Values.clear();
  }
  ~TLinkedOutputs()
  {
    // The sinks' recorders and the classifier outlive the links.
    NB.GetClassOutputPin()->Disconnect();
    NB.GetOutputPin()->Disconnect();
  }
};

TEST(NaiveBayesPins, ScoresArriveInClassOrderAsOnResultGetsThemAndTheClassIsResultClass)
{
  TLinkedOutputs L;
  std::vector<TPrediction> Seen;
  // The probes reach all three demo regions.
  const std::vector<std::vector<Real>> Probes = {{10, 10}, {400, 200}, {100, 450}, {280, 260}, {0, 499}};
  for (const std::vector<Real>& P : Probes)
    Seen.push_back(PredictOnce(L.NB, P));
  ASSERT_EQ(L.Classes.Values.size(), Probes.size());
  ASSERT_EQ(L.Scores.Values.size(), Probes.size());
  for (std::size_t K = 0; K < Probes.size(); ++K) {
    EXPECT_EQ(L.Classes.Values[K], Seen[K].ResultClass) << "probe " << K;
    // The buffer on the output pin holds the same scores, in the same order, as the result items
    // OnResult receives.
    EXPECT_EQ(L.Scores.Values[K], Seen[K].Scores) << "probe " << K;
  }
  // The three regions are all met, so the order of the scores is tested.
  EXPECT_THAT(L.Classes.Values, ::testing::IsSupersetOf({1.0, 2.0, 3.0}));
  EXPECT_EQ(L.Scores.Others, 0);
}

TEST(NaiveBayesPins, BothPinsSendWithoutOnResultAndNeitherWhenTheHandlerRaises)
{
  TLinkedOutputs L;
  L.NB.Predict(RealBuffer({10.0, 10.0}));
  // Predict and ProcessFeatures both send on both pins with no handler assigned.
  L.NB.ProcessFeatures(RealBuffer({400.0, 200.0}));
  EXPECT_EQ(L.Classes.Values, (std::vector<Real>{1.0, 2.0}));
  EXPECT_EQ(L.Scores.Values.size(), 2u);
  TResultHandler Raising([](TObject*, const TRef<IQDRealBuffer>&, TZRNaiveBayesResult*) {
    throw ERangeError("from the handler");
  });
  L.NB.SetOnResult(Raising.Event());
  EXPECT_THROW(L.NB.Predict(RealBuffer({10.0, 400.0})), ERangeError);
  // Neither pin sent for the prediction whose handler raised.
  EXPECT_EQ(L.Classes.Values.size(), 2u);
  EXPECT_EQ(L.Scores.Values.size(), 2u);
  // Unassigned before L goes, so the handler is not left bound.
  L.NB.SetOnResult({});
}

TEST(NaiveBayesPins, ABufferSourceOnTheInputPredictsAndTheScoresGoOut)
{
  // Input to outputs through pins only: a real buffer source reaches the
  // input through the registered converter.
  TLinkedOutputs L;
  auto* Source = L.Host.Make<TQDXNRealSourcePin>();
  // The source connects to the classifier's input pin through the registered converter.
  ASSERT_TRUE(Source->Connect(L.NB.GetInputPin()));
  Source->SubmitBuffer(RealBuffer({400.0, 200.0}));
  Source->SubmitBuffer(RealBuffer({10.0, 10.0}));
  // Each submitted buffer is predicted on arrival, in submission order.
  EXPECT_EQ(L.Classes.Values, (std::vector<Real>{2.0, 1.0}));
  const std::vector<Real> Want = PredictOnce(L.NB, {10.0, 10.0}).Scores;
  // Two predictions from the source plus one from PredictOnce, which also sends on the linked
  // pins.
  ASSERT_EQ(L.Scores.Values.size(), 3u);
  // Index 1 is the submission of (10, 10); its scores must equal a direct prediction of the same
  // point.
  EXPECT_EQ(L.Scores.Values[1], Want);
}

TEST(NaiveBayesPins, AreClassPropertiesNamedAfterThemAndStoreNothingWhileUnlinked)
{
  TResultForm Form(nullptr);
  ReadComponentFromText(BoundForm, &Form);
  auto* NB = dynamic_cast<TZRNaiveBayes*>(Form.FindComponent("ZRNaiveBayes1"));
  ASSERT_NE(NB, nullptr);
  const std::pair<const char*, TXNBasicPin*> Pins[] = {{"InputPin", NB->GetInputPin()},
                                                      {"ClassOutputPin", NB->GetClassOutputPin()},
                                                      {"TrainingInputPin", NB->GetTrainingInputPin()},
                                                      {"OutputPin", NB->GetOutputPin()}};
  // Each pin is reachable as a class property of the same name, has that name itself, and has the
  // full name of form, component and pin.
  for (const auto& [Name, Pin] : Pins) {
    const TPropInfo* Prop = GetPropInfo(NB, Name);
    ASSERT_NE(Prop, nullptr) << Name;
    EXPECT_EQ(Prop->PropType->Kind, tkClass) << Name;
    EXPECT_EQ(GetObjectProp(NB, *Prop), Pin) << Name;
    EXPECT_EQ(Pin->GetName(), Name);
    EXPECT_EQ(Pin->GetFullName(true), std::string("Form1.ZRNaiveBayes1.") + Name);
  }
  // The outputs are computed from the features input, not from training.
  EXPECT_TRUE(NB->GetClassOutputPin()->FunctionSources().Contains(NB->GetInputPin()));
  EXPECT_TRUE(NB->GetOutputPin()->FunctionSources().Contains(NB->GetInputPin()));
  // The score output does not depend on the training input.
  EXPECT_FALSE(NB->GetOutputPin()->FunctionSources().Contains(NB->GetTrainingInputPin()));
  // Unlinked pins add nothing to the stored text.
  EXPECT_EQ(WriteComponentToText(&Form), BoundForm);
}

TEST(NaiveBayesPins, AClassifierThatGoesUnlinksItsPins)
{
  THost Host;
  TRealRecorder Classes;
  auto* Sink = Host.Make<TXNRealSinkPin>(nullptr, Classes.Event());
  auto* Source = Host.Make<TQDXNRealSourcePin>();
  {
    TNaiveBayesProbe NB;
    // The classifier's output feeds Sink and its input is fed by Source.
    ASSERT_TRUE(NB.GetClassOutputPin()->Connect(Sink));
    ASSERT_TRUE(Source->Connect(NB.GetInputPin()));
    EXPECT_EQ(Source->GetSinkCount(), 1);
    // Drops the value the new link delivered.
    Classes.Values.clear(); // the value a new link brings
  }
  // Destroying the classifier disconnected it from Sink and from Source.
  EXPECT_FALSE(Sink->IsConnected());
  EXPECT_EQ(Source->GetSinkCount(), 0);
  // With no sink left the buffer goes nowhere, so no value is recorded.
  Source->SubmitBuffer(RealBuffer({1.0, 2.0})); // reaches nobody
  EXPECT_TRUE(Classes.Values.empty());
}

// ---------------------------------------------------------------------------
// TrainedData
// ---------------------------------------------------------------------------

TEST(TrainedData, IsNotStoredWhileSaveTrainingIsFalse)
{
  TNaiveBayesProbe NB;
  // With SaveTraining false no property is written, trained or not.
  EXPECT_EQ(WriteComponentToText(&NB), "object TZRNaiveBayes\nend\n");
  Train(NB, DemoClusters(1), false);
  EXPECT_EQ(WriteComponentToText(&NB), "object TZRNaiveBayes\nend\n");
}

TEST(TrainedData, OfAnUntrainedClassifierIsTheEmptyLayout)
{
  const std::string Empty = R"(object TZRNaiveBayes
  SaveTraining = True
  TrainedData = (
    0
    0
    ()
    ()
    ()
    ()
    ()
    ()
    ()
    ())
end
)";
  TNaiveBayesProbe NB;
  NB.SetSaveTraining(true);
  // An empty model writes two zero counts and eight empty lists.
  EXPECT_EQ(WriteComponentToText(&NB), Empty);
  // As bytes: list, 0, 0, the label list, six blocks, the log-determinants, end.
  const std::vector<Byte> Bytes = WriteComponentToBytes(&NB);
  // The property name as it appears in the binary stream.
  const std::string Name = "\x0bTrainedData";
  const auto At = std::search(Bytes.begin(), Bytes.end(), Name.begin(), Name.end());
  ASSERT_NE(At, Bytes.end());
  // The 22 bytes that follow the name are the value of TrainedData.
  const std::vector<Byte> Value(At + static_cast<std::ptrdiff_t>(Name.size()),
                                At + static_cast<std::ptrdiff_t>(Name.size()) + 22);
  EXPECT_EQ(Value, (std::vector<Byte>{1, 2, 0, 2, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0}));

  // Reading it back replaces a trained model with the empty one.
  TNaiveBayesProbe Trained;
  Train(Trained, DemoClusters(1), false);
  // Reading the empty layout over a trained model empties it and sets SaveTraining.
  ReadComponentFromText(Empty, &Trained);
  EXPECT_TRUE(Trained.GetSaveTraining());
  // A fresh probe gives the empty model's snapshot.
  EXPECT_EQ(TModelSnapshot::Of(Trained), TModelSnapshot::Of(TNaiveBayesProbe()));
}

// Two classes, labels 1 and 2.5, of two features: the layout of every block.
const char* const StoredModel = R"(object ZRNaiveBayes1: TZRNaiveBayes
  SaveTraining = True
  TrainedData = (
    2
    2
    (
      1.0
      2.5)
    (
      (
        2
        2)
      (
        3
        3))
    (
      (
        3.0
        5.0)
      (
        33.0
        30.0))
    (
      (
        1.5
        2.5)
      (
        11.0
        10.0))
    (
      (
        2.0
        0.5)
      (
        0.25
        0.125))
    (
      (
        5.0
        8.0
        8.0
        13.0)
      (
        365.0
        330.0
        330.0
        302.0))
    (
      (
        0.6
        0.8
        -0.8
        0.6)
      (
        1.0
        0.0
        0.0
        1.0))
    (
      -0.5
      2.75))
end
)";

TEST(TrainedData, IsReadIntoEveryArrayAndWrittenBackTheSame)
{
  TNaiveBayesProbe NB;
  ReadComponentFromText(StoredModel, &NB);
  EXPECT_EQ(NB.Labels(), (std::vector<Real>{1.0, 2.5}));
  // Counts are per class and feature; class 2.5 counts 3 samples.
  EXPECT_EQ(NB.FCount, (TZRIntegerArray2{{2, 2}, {3, 3}}));
  EXPECT_EQ(NB.FSum, (TZRRealArray2{{3.0, 5.0}, {33.0, 30.0}}));
  // Each mean is the sum over the count: 3 / 2 = 1.5, 5 / 2 = 2.5, 33 / 3 = 11, 30 / 3 = 10.
  EXPECT_EQ(NB.FAvg, (TZRRealArray2{{1.5, 2.5}, {11.0, 10.0}}));
  EXPECT_EQ(NB.FInvEigenValues, (TZRRealArray2{{2.0, 0.5}, {0.25, 0.125}}));
  // Product sums and rotations are stored flattened, row by row, as N x N values per class.
  EXPECT_EQ(NB.FProductSum, (TZRRealArray3{{{5.0, 8.0}, {8.0, 13.0}}, {{365.0, 330.0}, {330.0, 302.0}}}));
  EXPECT_EQ(NB.FCovRotateMats, (TZRRealArray3{{{0.6, 0.8}, {-0.8, 0.6}}, {{1.0, 0.0}, {0.0, 1.0}}}));
  EXPECT_EQ(NB.FClasses, (TZRRealArray{-0.5, 2.75}));
  EXPECT_EQ(NB.SampleCount(1), 3);
  // Writing the read model gives the stored text back unchanged.
  EXPECT_EQ(WriteComponentToText(&NB), StoredModel);

  // Predict works on it as on a trained model: at the mean of class 2.5 that
  // class scores its log-determinant, class 1 its log-determinant plus
  // 2 * (0.6 * -9.5 + 0.8 * -7.5)^2 + 0.5 * (-0.8 * -9.5 + 0.6 * -7.5)^2.
  const TPrediction P = PredictOnce(NB, {11.0, 10.0});
  EXPECT_EQ(P.ResultClass, 2.5);
  EXPECT_EQ(P.Scores[1], 2.75);
  // Class 1's rotated differences are 11.7 and -3.1, weighted by inverse eigenvalues 2.0 and 0.5:
  // -0.5 + 273.78 + 4.805 = 278.085, far above class 2.5's 2.75.
  EXPECT_DOUBLE_EQ(P.Scores[0], -0.5 + 2.0 * 11.7 * 11.7 + 0.5 * 3.1 * 3.1);
}

TEST(TrainedData, TheDemoModelSurvivesASaveAndReloadWithIdenticalPredictions)
{
  TNaiveBayesProbe NB;
  NB.SetSaveTraining(true);
  Train(NB, DemoClusters(11), false);
  const std::vector<Byte> Bytes = WriteComponentToBytes(&NB);
  // Read without a target, the bytes create a new component of the stored class, owned by Loaded.
  TObjectPtr<TComponent> Loaded(ReadComponentFromBytes(Bytes));
  auto* Copy = dynamic_cast<TZRNaiveBayes*>(Loaded.get());
  ASSERT_NE(Copy, nullptr);
  TNaiveBayesProbe Probe;
  // Reading the same bytes into an existing probe must restore every array.
  ReadComponentFromBytes(Bytes, &Probe);
  EXPECT_EQ(TModelSnapshot::Of(Probe), TModelSnapshot::Of(NB));
  for (Real Y = 0; Y < 500; Y += 37)
    for (Real X = 0; X < 500; X += 41) {
      const TPrediction Want = PredictOnce(NB, {X, Y});
      const TPrediction Got = PredictOnce(*Copy, {X, Y});
      ASSERT_EQ(Got.ResultClass, Want.ResultClass) << X << ", " << Y;
      ASSERT_EQ(Got.ClassLabels, Want.ClassLabels);
      // Scores must be equal to the bit, not only close.
      ASSERT_EQ(Got.Scores, Want.Scores) << "bit for bit";
    }
}

TEST(TrainedData, UpdatingAReloadedModelEqualsUpdatingTheSavedOne)
{
  TNaiveBayesProbe Saved;
  Saved.SetSaveTraining(true);
  Train(Saved, DemoClusters(21), false);
  TNaiveBayesProbe Reloaded;
  // A save and reload before any update.
  ReadComponentFromBytes(WriteComponentToBytes(&Saved), &Reloaded);
  const TDataSet More = DemoClusters(22);
  Train(Saved, More, true);
  // Both models get the same update, so the stored sums and counts must be complete enough to go
  // on training.
  Train(Reloaded, More, true);
  EXPECT_EQ(TModelSnapshot::Of(Reloaded), TModelSnapshot::Of(Saved));
}

struct TMalformedCase
{
  const char* Name;
  // A text holding a single value, written after TrainedData =.
  const char* Value; // of TrainedData
  // Text that the EReadError's message must contain.
  const char* Message;
};
void PrintTo(const TMalformedCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class MalformedTrainedData : public ::testing::TestWithParam<TMalformedCase>
{
};

// One class of one feature, whole: "(1 1 (4.0) ((3)) ((6.0)) ((2.0)) ((1.0))
// ((14.0)) ((1.0)) (0.0))"; each case breaks one part of it.
TEST_P(MalformedTrainedData, RaisesTheReadErrorAndLeavesTheModel)
{
  TNaiveBayesProbe NB;
  // A trained model that the failed read must leave intact.
  Train(NB, DemoClusters(3), false);
  const TModelSnapshot Before = TModelSnapshot::Of(NB);
  const std::string Text = std::string("object TZRNaiveBayes\n  TrainedData = ") + GetParam().Value + "\nend\n";
  try {
    ReadComponentFromText(Text, &NB);
    ADD_FAILURE() << "read without an error";
  } catch (const EReadError& E) {
    EXPECT_THAT(E.Message(), ::testing::HasSubstr(GetParam().Message));
  }
  // A failed read changes nothing, so the value is checked in full before the model is replaced.
  EXPECT_EQ(TModelSnapshot::Of(NB), Before);
  const TPrediction P = PredictOnce(NB, {10.0, 10.0});
  // Point (10, 10) still goes to class 1 of the demo clusters.
  EXPECT_EQ(P.ResultClass, 1.0) << "the model still predicts";
}

INSTANTIATE_TEST_SUITE_P(
    NaiveBayes, MalformedTrainedData,
    ::testing::Values(
        TMalformedCase{"Whole", "(1 1 (4.0) ((3)) ((6.0)) ((2.0)) ((1.0)) ((14.0)) ((1.0)) (0.0) 0)",
                       "a list end expected"},
        TMalformedCase{"NegativeClassCount", "(-1 0 () () () () () () () ())",
                       "TrainedData: a class count of 0 or more expected, found -1"},
        TMalformedCase{"FeaturesWithoutClasses", "(0 2 () () () () () () () ())",
                       "TrainedData: a model without classes has 2 features"},
        TMalformedCase{"TooFewLabels", "(2 1 (4.0) ((3) (3)) ((6.0) (6.0)) ((2.0) (2.0)) ((1.0) (1.0)) ((14.0) (14.0)) ((1.0) (1.0)) (0.0 0.0))",
                       "TrainedData: labels: 2 values expected, found 1"},
        TMalformedCase{"TooManyLabels", "(1 1 (4.0 5.0) ((3)) ((6.0)) ((2.0)) ((1.0)) ((14.0)) ((1.0)) (0.0))",
                       "TrainedData: labels: 1 values expected, found more"},
        TMalformedCase{"RepeatedLabel", "(2 1 (4.0 4.0) ((3) (3)) ((6.0) (6.0)) ((2.0) (2.0)) ((1.0) (1.0)) ((14.0) (14.0)) ((1.0) (1.0)) (0.0 0.0))",
                       "TrainedData: label 4 repeats"},
        TMalformedCase{"NegativeCount", "(1 1 (4.0) ((-3)) ((6.0)) ((2.0)) ((1.0)) ((14.0)) ((1.0)) (0.0))",
                       "TrainedData: counts: a sample count of 0 or more expected, found -3"},
        TMalformedCase{"CountsOfAClassDiffer", "(1 2 (4.0) ((3 4)) ((6.0 1.0)) ((2.0 0.3)) ((1.0 1.0)) ((14.0 0.0 0.0 1.0)) ((1.0 0.0 0.0 1.0)) (0.0))",
                       "TrainedData: counts: a class counts 3 samples for feature 0 and 4 for feature 1"},
        TMalformedCase{"LongCountRow", "(1 1 (4.0) ((3 3)) ((6.0)) ((2.0)) ((1.0)) ((14.0)) ((1.0)) (0.0))",
                       "TrainedData: counts: 1 values per class expected, found more"},
        TMalformedCase{"ShortMeanRow", "(1 2 (4.0) ((3 3)) ((6.0 1.0)) ((2.0)) ((1.0 1.0)) ((14.0 0.0 0.0 1.0)) ((1.0 0.0 0.0 1.0)) (0.0))",
                       "TrainedData: means: 2 values per class expected, found 1"},
        TMalformedCase{"SumsOfNoClass", "(1 1 (4.0) ((3)) () ((2.0)) ((1.0)) ((14.0)) ((1.0)) (0.0))",
                       "TrainedData: sums: 1 classes expected, found 0"},
        TMalformedCase{"ShortProductSums", "(1 2 (4.0) ((3 3)) ((6.0 1.0)) ((2.0 0.3)) ((1.0 1.0)) ((14.0 0.0 0.0)) ((1.0 0.0 0.0 1.0)) (0.0))",
                       "TrainedData: product sums: 4 values per class expected, found 3"},
        TMalformedCase{"RotationOfASecondClass", "(1 1 (4.0) ((3)) ((6.0)) ((2.0)) ((1.0)) ((14.0)) ((1.0) (1.0)) (0.0))",
                       "TrainedData: rotations: 1 classes expected, found more"},
        TMalformedCase{"NoLogDeterminant", "(1 1 (4.0) ((3)) ((6.0)) ((2.0)) ((1.0)) ((14.0)) ((1.0)) ())",
                       "TrainedData: log-determinants: 1 values expected, found 0"},
        TMalformedCase{"FloatForACount", "(1 1 (4.0) ((3.0)) ((6.0)) ((2.0)) ((1.0)) ((14.0)) ((1.0)) (0.0))",
                       "an integer expected, found vaExtended"},
        TMalformedCase{"TextForAFloat", "(1 1 (4.0) ((3)) (('six')) ((2.0)) ((1.0)) ((14.0)) ((1.0)) (0.0))",
                       "a float expected, found vaString"},
        TMalformedCase{"NotAList", "5", "a list start expected, found vaInt8"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A stored count at the top of the range: one more sample would overflow it.
TEST(TrainedData, AnUpdatePastTheLargestCountIsRefused)
{
  TNaiveBayesProbe NB;
  // The class already counts 2147483647 samples, the largest 32-bit signed integer.
  ReadComponentFromText("object TZRNaiveBayes\n  TrainedData = (1 1 (4.0) ((2147483647)) ((6.0)) ((2.0)) ((1.0)) "
                        "((14.0)) ((1.0)) (0.0))\nend\n",
                        &NB);
  const TModelSnapshot Before = TModelSnapshot::Of(NB);
  ExpectError<EZRClassifierError>([&] { Train(NB, {{{1.0}}, {4.0}}, true); },
                                  "Train: class 4 would count more than 2147483647 samples");
  // The refused update leaves the stored model as it was read.
  EXPECT_EQ(TModelSnapshot::Of(NB), Before);
}

} // namespace
