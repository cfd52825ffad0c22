//===- tools/ZRNBCommands.h - The commands of zrnb -------------*- C++ -*-===//
///
/// \file
/// zrnb runs `TZRNaiveBayes` on files of numbers separated by commas,
/// semicolons or tabs:
///
/// \code
///   zrnb predict (--train TRAIN.csv | --model FILE) [--label-column K] [--delimiter D]
///                [--scores] [--proba [--priors uniform|train]] [--output FILE] INPUT.csv
///   zrnb evaluate (--train TRAIN.csv | --model FILE) [--label-column K] [--delimiter D] TEST.csv
///   zrnb train --model FILE [--update] [--label-column K] [--delimiter D] TRAIN.csv
/// \endcode
///
/// Training reads TRAIN.csv into one real matrix (a row per sample) and one
/// real buffer of labels and calls `Train` once. Every row of INPUT.csv (or
/// TEST.csv) is then copied into one reused real buffer and classified with
/// `Predict`; the `OnResult` handler turns the result list into text. Nothing
/// becomes visible before the last row is classified (`TZROutputFile`).
///
/// A model file is the component stream of one `TZRNaiveBayes` with
/// `SaveTraining` True: its "TrainedData" holds the whole model with the
/// sums it came from, so `--model` predicts bit for bit as training on the
/// same data does, and `train --update` continues from the sums (`AUpdate`
/// True; the same model as training once on both files). It is written like
/// `--output`: whole, or not at all. Reading one is reading untrusted bytes:
/// a file that is no such stream, of another class, with anything beside the
/// classifier, without a model, or with arrays that disagree, is bad input
/// with one message; so is one beyond twice `MaxModelBytes`, which no model
/// within the limit reaches.
///
/// `--proba`: each class's posterior probability prior(c) exp(-score(c)/2),
/// normalised over the classes, computed from the differences to the largest
/// exponent so that nothing overflows; the priors are uniform or (`--priors
/// train`) the training rows' class shares, which the model keeps.
///
/// Decisions the command line leaves open:
/// - every value of TRAIN.csv and every label must be a finite number; the
///   features of INPUT.csv and TEST.csv go to the classifier as they are, and
///   a row it refuses (a NaN, say) is bad input of that line;
/// - evaluate: a label of TEST.csv that TRAIN.csv lacks gets a row and a
///   column of the confusion matrix after the training labels, marked '*';
///   its rows count as wrong, since the classifier cannot predict it. The
///   matrix has room for `TZRNBLimits::MaxMatrixLabels` labels: past it such
///   labels share one row, and a model with more labels gets a summary;
/// - a file without data rows is bad input, INPUT.csv as TEST.csv and
///   TRAIN.csv: empty output would look like a file of rows that went missing;
/// - "-" may stand for one file only, since standard input reads once;
/// - what a small file may cost is bounded (`TZRNBLimits`, and the reader's
///   line limit), and each bound is checked as the rows are read, before the
///   memory is taken.
///
/// Exit status: 0 done; 1 the library failed (the bridge is missing, memory
/// ran out) or the output could not be written; 2 bad command line or bad
/// input, with nothing written.
///
//===----------------------------------------------------------------------===//
#pragma once

#include <cstddef>
#include <cstdint>

/// What zrnb refuses to build, so that its memory stays bounded whatever the
/// files hold. The defaults are the tool's; tests pass smaller ones.
struct TZRNBLimits
{
  /// Feature values of TRAIN.csv: they go into one matrix, a single storage
  /// block of at most 1 GiB (QDMaxBlockSize) of doubles.
  std::size_t MaxTrainingValues = (std::size_t(1) << 30) / sizeof(double);
  /// Bytes of the classifier's arrays while it trains: two n-by-n arrays of
  /// doubles per class for n features, four of n, and six n-by-n arrays of
  /// training's own. 1 GiB, as much as the training values may take, allows
  /// 4093 features for one class, 2265 for ten; a wider model would also
  /// take hours to decompose (the cost grows with n cubed).
  std::uint64_t MaxModelBytes = std::uint64_t(1) << 30;
  /// Labels evaluate's confusion matrix shows as rows and as columns.
  std::size_t MaxMatrixLabels = 40;
};

/// Runs zrnb on its command line (AArgv[0] is the program) and returns the
/// exit status. Results go to standard output or --output, messages to
/// standard error. Never throws.
int ZRNBMain(int AArgc, const char* const* AArgv) noexcept;
/// The same within ALimits.
int ZRNBMain(int AArgc, const char* const* AArgv, const TZRNBLimits& ALimits) noexcept;
