// The floors: for Predict, the same scores from the same model arrays in a
// plain loop, with no result list, no event and no buffers; for Train, the
// same per-class sums and product sums from a plain array, without the
// decomposition (a few small matrices). Built with their own flags
// (bench/CMakeLists.txt).
#include "ClassifierBench.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

void BM_PredictFloor(benchmark::State& AState)
{
  const TBenchInputs& In = BenchInputs();
  if (!In.Error.empty()) {
    AState.SkipWithError(In.Error.c_str());
    return;
  }
  const auto& Classes = *In.Model.Classes;
  const auto& Avg = *In.Model.Avg;
  const auto& Inv = *In.Model.InvEigenValues;
  const auto& Rot = *In.Model.Rot;
  const auto& Labels = *In.Model.Labels;
  const std::size_t C = Classes.size();
  const std::size_t M = Avg.front().size();
  // ProbeCount is a power of two, so K++ & Mask cycles through every probe in turn; with 1024
  // probes the mask is 1023, and K = 1025 reads probe 1.
  const std::size_t Mask = In.ProbeCount - 1;
  double Diff[8];
  double Scores[8];
  // Diff and Scores hold 8 values, so this check keeps the loops below inside them.
  if (C > 8 || M > 8) {
    AState.SkipWithError("the floor handles up to 8 classes and features");
    return;
  }
  std::size_t K = 0;
  for (auto _ : AState) {
    const double* X = In.Probes.data() + (K++ & Mask) * M;
    // Hiding the pointer keeps the compiler from treating the probe as known and moving work out
    // of the timed loop.
    benchmark::DoNotOptimize(X);
    // Any smaller score replaces this start value, so the first class's score wins at once. If no
    // score is smaller, BestClass stays 0.
    double Best = 1.7E308;
    std::size_t BestClass = 0;
    for (std::size_t Class = 0; Class < C; ++Class) {
      double Score = Classes[Class];
      for (std::size_t I = 0; I < M; ++I)
        Diff[I] = Avg[Class][I] - X[I];
      for (std::size_t I = 0; I < M; ++I) {
        double T = 0.0;
        for (std::size_t J = 0; J < M; ++J)
          T = Diff[J] * Rot[Class][I][J] + T;
        // Each class's score is its log-determinant plus the sum, over the rotated axes, of the
        // squared projection divided by that axis's eigenvalue. The lowest score wins.
        Score = T * T * Inv[Class][I] + Score;
      }
      if (Score < Best) {
        Best = Score;
        BestClass = Class;
      }
      Scores[Class] = Score;
    }
    double Label = Labels[BestClass];
    benchmark::DoNotOptimize(Label);
    // Keeping Scores observed stops the compiler from dropping the stores of the per-class scores.
    benchmark::DoNotOptimize(Scores);
  }
  AState.SetItemsProcessed(AState.iterations());
}
BENCHMARK(BM_PredictFloor);

void BM_TrainFloor(benchmark::State& AState)
{
  const TBenchInputs& In = BenchInputs();
  const std::size_t N = In.TrainFeatures;
  const std::size_t Rows = In.TrainRowCount;
  for (auto _ : AState) {
    std::vector<double> Labels;
    std::vector<std::vector<double>> Sum, ProductSum;
    std::vector<std::vector<int>> Count;
    for (std::size_t R = 0; R < Rows; ++R) {
      const double Label = In.TrainLabels[R];
      std::size_t Class = 0;
      // Classes are numbered in the order their labels first appear. With labels 1, 2, 3 in turn,
      // rows 0 to 2 create classes 0 to 2.
      while (Class < Labels.size() && Labels[Class] != Label)
        ++Class;
      if (Class == Labels.size()) {
        Labels.push_back(Label);
        Sum.emplace_back(N, 0.0);
        Count.emplace_back(N, 0);
        ProductSum.emplace_back(N * N, 0.0);
      }
      const double* P = In.TrainRows.data() + R * N;
      double* S = Sum[Class].data();
      int* K = Count[Class].data();
      double* PS = ProductSum[Class].data();
      for (std::size_t I = 0; I < N; ++I) {
        const double V = P[I];
        S[I] += V;
        K[I] += 1;
        // Only the upper triangle (J >= I) is summed, since the product matrix is symmetric. With
        // N = 4 that is 10 of the 16 entries.
        for (std::size_t J = I; J < N; ++J)
          PS[I * N + J] += P[J] * V;
      }
    }
    benchmark::DoNotOptimize(Sum.data());
    benchmark::DoNotOptimize(ProductSum.data());
  }
  AState.SetItemsProcessed(AState.iterations() * std::int64_t(Rows));
}
BENCHMARK(BM_TrainFloor)->Unit(benchmark::kMillisecond);

} // namespace
