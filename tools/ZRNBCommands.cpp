#include "tools/ZRNBCommands.h"

#include "buffers/QDInternalStore.h"
#include "buffers/QDSimpleDataBuffer.h"
#include "classifier/QDFilterTypes.h"
#include "classifier/ZRNaiveBayes.h"
#include "platform/ComponentStream.h"
#include "tools/ZRCsvReader.h"
#include "tools/ZROutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

static_assert(TZRNBLimits().MaxTrainingValues == QDMaxBlockSize / sizeof(Real),
              "the training values fill at most one storage block");

namespace {

enum : int
{
  ExitDone = 0,
  ExitFailure = 1,
  ExitBadInput = 2,
};

/// A command line zrnb does not understand; the message is complete, hint
/// included.
class EZRUsageError : public Exception
{
public:
  EZRUsageError(const std::string& ACommand, const std::string& AWhat)
      : Exception("zrnb: " + AWhat + "\nTry 'zrnb " + (ACommand.empty() ? "" : ACommand + " ") + "--help'.")
  {
  }
};

// ---------------------------------------------------------------------------
// Help
// ---------------------------------------------------------------------------

constexpr const char* MainHelp = R"(zrnb: a normal (Gaussian) Bayes classifier for numbers in comma-separated files

Usage:
  zrnb predict (--train TRAIN.csv | --model FILE) [--label-column K] [--delimiter D]
               [--scores] [--proba [--priors uniform|train]] [--output FILE] INPUT.csv
  zrnb evaluate (--train TRAIN.csv | --model FILE) [--label-column K] [--delimiter D] TEST.csv
  zrnb train --model FILE [--update] [--label-column K] [--delimiter D] TRAIN.csv
  zrnb --help
  zrnb COMMAND --help

Commands:
  predict   train on TRAIN.csv (or take the model in FILE), then print the
            predicted label of every row of INPUT.csv
  evaluate  train on TRAIN.csv (or take the model in FILE), then classify the
            labelled rows of TEST.csv and print the number of rows, the
            accuracy and the confusion matrix
  train     train on TRAIN.csv and write the model to FILE; with --update, add
            TRAIN.csv's rows to the model already in FILE

Files:
  One sample per line, numbers separated by commas, semicolons or tabs; spaces
  around a number are allowed. Each file's first data line shows its
  separator (a comma, else a semicolon, else a tab), or --delimiter D sets it
  for every file (D is ',', ';' or 'tab'). TRAIN.csv and TEST.csv are
  labelled: the label is the last column, or column K (counted from 0) with
  --label-column K, and every other column is a feature. INPUT.csv holds the
  features only, as many as TRAIN.csv has. Blank lines are skipped and \r\n
  line ends work. The first line is a header, and is skipped, when none of its
  fields is a number. Every file needs at least one data row. '-' reads
  standard input (for one of the files).

  A model file holds the trained classifier as a component stream ('zrform
  text FILE' shows it): predictions from it are the same, bit for bit, as
  from training on the same data. It is written whole or not at all.

  Limits: a line of at most 1 MiB (1048576 bytes) of text (a NUL byte is not
  text); at most 134217728 feature values in TRAIN.csv; and a model of at most
  1 GiB: the classifier keeps two n-by-n arrays of doubles per class for n
  features, and training needs six more, so one class allows up to 4093
  features, three classes 3339, ten 2265.

  Labels are any numbers and are compared exactly; a label prints in the
  shortest form that reads back to the same number (1.0 prints as 1). Every
  value of TRAIN.csv, and every label, must be a finite number.

Example:
  $ printf 'size,class\n1.0,1\n1.2,1\n0.8,1\n3.0,2\n3.4,2\n2.6,2\n' > train.csv
  $ printf '1.1\n2.9\n2.0\n' > input.csv
  $ zrnb predict --train train.csv input.csv
  1
  2
  2
  $ zrnb train --model sizes.zrnb train.csv
  $ zrnb predict --model sizes.zrnb input.csv
  1
  2
  2

Exit status:
  0  done
  1  the classifier's library failed (for example "Can't load libJXOpenCV2.so")
     or the output could not be written
  2  bad command line or bad input (a damaged or foreign model file too): the
     message names the file, the line and the column (counted from 1), and
     nothing is written
)";

constexpr const char* PredictHelp = R"(Usage: zrnb predict (--train TRAIN.csv | --model FILE) [--label-column K] [--delimiter D]
                    [--scores] [--proba [--priors uniform|train]] [--output FILE] INPUT.csv

Trains the classifier on the labelled rows of TRAIN.csv, or takes the model
'zrnb train' wrote to FILE, then prints the predicted label of every row of
INPUT.csv, one per line, in the order of the rows. INPUT.csv has no label: its
rows have as many columns as the model has features. A row the classifier
refuses (a feature that is not a number, say) is bad input, and so is an
INPUT.csv without rows.

Options:
  --train TRAIN.csv  the training file; its label is the last column
  --model FILE       the model in FILE instead of training (see 'zrnb train')
  --label-column K   the label is column K of TRAIN.csv, counted from 0
  --delimiter D      fields are separated by D in every file: ',', ';' or
                     'tab' (otherwise each file's first data line shows it)
  --scores           after the label, the score of every class, comma-separated,
                     with 17 significant digits, classes in the order their
                     labels first appear in TRAIN.csv. A score is ln det of the
                     class's covariance plus the squared Mahalanobis distance:
                     the smallest score wins
  --proba            after the label (and the scores), every class's posterior
                     probability, exp(-score/2) times the class's prior,
                     normalised over the classes; same order and digits
  --priors P         the priors of --proba: 'uniform' (the default: every class
                     alike) or 'train' (each class's share of the training
                     rows). The predicted label is always the smallest score's
  --output FILE      write to FILE instead of standard output. FILE appears, in
                     one step, once every row is classified; after an error it
                     is as it was before. A symbolic link is followed, and an
                     existing file keeps its mode and owner; a FIFO or a device
                     is written into once every row is classified
  --help             this text

Exactly one of --train and --model. Nothing is printed before every row is
classified. '-' for TRAIN.csv or INPUT.csv reads standard input.

Example:
  $ printf 'size,class\n1.0,1\n1.2,1\n0.8,1\n3.0,2\n3.4,2\n2.6,2\n' > train.csv
  $ printf '1.1\n2.9\n2.0\n' > input.csv
  $ zrnb predict --train train.csv --scores input.csv
  1,-2.9688758248681992,20.72991853625167
  2,87.031124175131708,-1.7700814637483093
  2,21.781124175131779,4.4174185362516853
  $ zrnb predict --train train.csv --proba input.csv
  1,0.99999285719015552,7.1428098444148303e-06
  2,5.2127056544664133e-20,1
  2,0.00016960769884153963,0.99983039230115855
)";

constexpr const char* EvaluateHelp = R"(Usage: zrnb evaluate (--train TRAIN.csv | --model FILE) [--label-column K] [--delimiter D] TEST.csv

Trains the classifier on the labelled rows of TRAIN.csv, or takes the model
'zrnb train' wrote to FILE, classifies every row of TEST.csv, which is
labelled in the same column, and prints the number of rows, the accuracy
(correct predictions / rows) and the confusion matrix: a row per true label, a
column per predicted label, each cell the number of rows of that true label
predicted so. Labels are in the order they first appear in TRAIN.csv. A label
of TEST.csv that the model lacks follows them, marked '*'; the classifier
cannot predict it, so its rows count as wrong. The matrix shows at most 40
labels: past that the labels the model lacks share one row, '*', and when the
model alone has too many, the matrix gives way to the ten true labels with the
most wrong predictions.

Options:
  --train TRAIN.csv  the training file; its label is the last column
  --model FILE       the model in FILE instead of training (see 'zrnb train')
  --label-column K   the label is column K of TRAIN.csv and TEST.csv, counted
                     from 0
  --delimiter D      fields are separated by D in every file: ',', ';' or
                     'tab' (otherwise each file's first data line shows it)
  --help             this text

Exactly one of --train and --model. '-' for TRAIN.csv or TEST.csv reads
standard input.

Example:
  $ printf 'size,class\n1.0,1\n1.2,1\n0.8,1\n3.0,2\n3.4,2\n2.6,2\n' > train.csv
  $ printf '1.1,1\n2.9,2\n2.0,1\n0.9,1\n' > test.csv
  $ zrnb evaluate --train train.csv test.csv
  rows: 4
  accuracy: 0.75 (3 of 4)
  confusion matrix (rows: true label, columns: predicted label):
     1  2
  1  2  1
  2  0  1
)";

constexpr const char* TrainHelp = R"(Usage: zrnb train --model FILE [--update] [--label-column K] [--delimiter D] TRAIN.csv

Trains the classifier on the labelled rows of TRAIN.csv and writes the model
to FILE, for 'zrnb predict --model FILE' and 'zrnb evaluate --model FILE'.
FILE is a component stream holding one TZRNaiveBayes with its trained model
('zrform text FILE' shows it). It keeps the sums the model was computed from,
so training can go on later.

Options:
  --model FILE       where the model goes (required). FILE appears, in one step,
                     once the model is trained; after an error it is as it was
                     before. A symbolic link is followed, and an existing file
                     keeps its mode and owner
  --update           add the rows of TRAIN.csv to the model already in FILE and
                     write the result back: the same model as training once on
                     both files. TRAIN.csv then has the model's features and
                     only labels the model knows
  --label-column K   the label is column K of TRAIN.csv, counted from 0
  --delimiter D      fields are separated by D: ',', ';' or 'tab' (otherwise
                     the file's first data line shows it)
  --help             this text

'-' for TRAIN.csv reads standard input.

Example:
  $ printf 'size,class\n1.0,1\n1.2,1\n0.8,1\n3.0,2\n3.4,2\n2.6,2\n' > train.csv
  $ printf 'size,class\n1.1,1\n2.9,2\n' > more.csv
  $ zrnb train --model sizes.zrnb train.csv
  $ zrnb train --model sizes.zrnb --update more.csv
  $ printf '1.1\n2.9\n2.0\n' | zrnb predict --model sizes.zrnb -
  1
  2
  2
)";

// ---------------------------------------------------------------------------
// The command line
// ---------------------------------------------------------------------------

/// The priors --proba weighs the classes with.
enum class TPriors
{
  Uniform, // every class alike
  Train,   // each class's share of the training rows
};

struct TOptions
{
  std::string Command; // "predict", "evaluate" or "train"; empty with the main --help
  bool Help = false;
  std::string Train;   // TRAIN.csv of predict and evaluate; empty with --model
  std::string Model;   // the model file: read by predict and evaluate, written by train
  std::string Data;    // INPUT.csv, TEST.csv, or train's TRAIN.csv
  std::string Output;  // empty: standard output
  bool HasLabelColumn = false;
  std::size_t LabelColumn = 0;
  bool Scores = false;
  bool Proba = false;
  bool HasPriors = false;
  TPriors Priors = TPriors::Uniform;
  bool Update = false;
  char Delimiter = 0; // 0: each file's first data line shows it
};

std::size_t ParseColumn(const std::string& ACommand, const std::string& AText)
{
  std::size_t K = 0;
  const char* End = AText.data() + AText.size();
  const std::from_chars_result R = std::from_chars(AText.data(), End, K);
  if (AText.empty() || R.ec != std::errc() || R.ptr != End)
    throw EZRUsageError(ACommand, "--label-column needs a column number counted from 0, not '" + AText + "'");
  return K;
}

char ParseDelimiter(const std::string& ACommand, const std::string& AText)
{
  if (AText == "," || AText == ";" || AText == "\t")
    return AText.front();
  if (AText == "tab")
    return '\t';
  throw EZRUsageError(ACommand, "--delimiter needs ',', ';' or 'tab', not " + TZRCsvReader::Quote(AText));
}

TPriors ParsePriors(const std::string& ACommand, const std::string& AText)
{
  if (AText == "uniform")
    return TPriors::Uniform;
  if (AText == "train")
    return TPriors::Train;
  throw EZRUsageError(ACommand, "--priors needs 'uniform' or 'train', not " + TZRCsvReader::Quote(AText));
}

TOptions ParseOptions(int AArgc, const char* const* AArgv)
{
  TOptions O;
  if (AArgc < 2)
    throw EZRUsageError("", "no command");
  const std::string_view First = AArgv[1];
  if (First == "--help" || First == "-h") {
    O.Help = true;
    return O;
  }
  if (First != "predict" && First != "evaluate" && First != "train")
    throw EZRUsageError("", "unknown command '" + std::string(First) + "'");
  O.Command = First;
  const bool Predict = O.Command == "predict";
  const bool Train = O.Command == "train";

  // --help wins over anything else on the line.
  for (int I = 2; I < AArgc; ++I) {
    const std::string_view A = AArgv[I];
    if (A == "--")
      break;
    if (A == "--help" || A == "-h") {
      O.Help = true;
      return O;
    }
  }

  std::vector<std::string> Files;
  bool SeenTrain = false, SeenModel = false, SeenOutput = false, SeenDelimiter = false, OptionsEnd = false;
  for (int I = 2; I < AArgc; ++I) {
    const std::string_view A = AArgv[I];
    if (OptionsEnd || A == "-" || !A.starts_with("-")) {
      Files.emplace_back(A);
      continue;
    }
    if (A == "--") {
      OptionsEnd = true;
      continue;
    }
    std::string_view Name = A;
    std::string_view Value;
    bool HasValue = false;
    if (const std::size_t Eq = A.find('='); A.starts_with("--") && Eq != std::string_view::npos) {
      Name = A.substr(0, Eq);
      Value = A.substr(Eq + 1);
      HasValue = true;
    }
    const std::string N(Name);
    auto Once = [&](bool& ASeen) {
      if (ASeen)
        throw EZRUsageError(O.Command, N + " is given twice");
      ASeen = true;
    };
    auto TakeValue = [&](const char* AWhat) {
      std::string V;
      if (HasValue)
        V = Value;
      else if (I + 1 < AArgc)
        V = AArgv[++I];
      else
        throw EZRUsageError(O.Command, N + " needs " + AWhat);
      if (V.empty())
        throw EZRUsageError(O.Command, N + " needs " + AWhat);
      return V;
    };
    auto NoValue = [&] {
      if (HasValue)
        throw EZRUsageError(O.Command, N + " takes no value");
    };
    if (!Train && Name == "--train") {
      Once(SeenTrain);
      O.Train = TakeValue("a file name");
    } else if (Name == "--model") {
      Once(SeenModel);
      O.Model = TakeValue("a file name");
      if (O.Model == "-")
        throw EZRUsageError(O.Command, "--model needs a file name; '-' (standard input or output) cannot hold a model");
    } else if (Name == "--label-column") {
      Once(O.HasLabelColumn);
      O.LabelColumn = ParseColumn(O.Command, TakeValue("a column number"));
    } else if (Name == "--delimiter") {
      Once(SeenDelimiter);
      O.Delimiter = ParseDelimiter(O.Command, TakeValue("a separator"));
    } else if (Predict && Name == "--scores") {
      NoValue();
      Once(O.Scores);
    } else if (Predict && Name == "--proba") {
      NoValue();
      Once(O.Proba);
    } else if (Predict && Name == "--priors") {
      Once(O.HasPriors);
      O.Priors = ParsePriors(O.Command, TakeValue("'uniform' or 'train'"));
    } else if (Predict && Name == "--output") {
      Once(SeenOutput);
      O.Output = TakeValue("a file name");
    } else if (Train && Name == "--update") {
      NoValue();
      Once(O.Update);
    } else {
      throw EZRUsageError(O.Command, "unknown option '" + std::string(A) + "'");
    }
  }

  const char* DataName = Predict ? "INPUT.csv" : Train ? "TRAIN.csv" : "TEST.csv";
  if (Train) {
    if (!SeenModel)
      throw EZRUsageError(O.Command, "train needs --model FILE, where the model goes");
  } else if (SeenTrain == SeenModel) {
    throw EZRUsageError(O.Command, SeenTrain ? O.Command + " takes --train TRAIN.csv or --model FILE, not both"
                                             : O.Command + " needs --train TRAIN.csv or --model FILE");
  }
  if (Predict && SeenModel && O.HasLabelColumn)
    throw EZRUsageError(O.Command, "--label-column names the label of TRAIN.csv; with --model there is none");
  if (O.HasPriors && !O.Proba)
    throw EZRUsageError(O.Command, "--priors weighs the probabilities of --proba, which is not given");
  if (Files.empty())
    throw EZRUsageError(O.Command, O.Command + " needs " + DataName);
  if (Files.size() > 1)
    throw EZRUsageError(O.Command, "one " + std::string(DataName) + " only; '" + Files[1] + "' is one too many");
  O.Data = Files.front();
  if (O.Data.empty())
    throw EZRUsageError(O.Command, std::string(DataName) + " needs a file name");
  if (O.Train == "-" && O.Data == "-")
    throw EZRUsageError(O.Command, "'-' (standard input) can stand for one file only");
  if (O.Output == "-")
    O.Output.clear();
  return O;
}

// ---------------------------------------------------------------------------
// Training
// ---------------------------------------------------------------------------

/// The shortest text that reads back to AValue.
std::string NumberText(Real AValue)
{
  char Buf[32];
  const std::to_chars_result R = std::to_chars(Buf, Buf + sizeof Buf, AValue);
  return std::string(Buf, R.ptr);
}

/// TRAIN.csv as it was read: rows of features and their labels.
struct TTrainingSet
{
  std::string Name;            // as messages name the file
  std::size_t Columns = 0;     // of a labelled row
  std::size_t LabelColumn = 0; // from 0
  std::size_t Rows = 0;
  std::vector<Real> Features;  // Rows x (Columns - 1), row after row
  std::vector<Real> Labels;    // one per row
};

/// The label column for rows as wide as the row ARow just read.
std::size_t LabelColumnOf(const TZRCsvReader& ARow, const TOptions& AOptions)
{
  const std::size_t Columns = ARow.Columns();
  if (Columns < 2)
    ARow.Fail("1 column, but a labelled row needs a label and at least one feature");
  if (!AOptions.HasLabelColumn)
    return Columns - 1;
  if (AOptions.LabelColumn >= Columns)
    ARow.Fail("--label-column " + std::to_string(AOptions.LabelColumn) + ": the row has only " +
              std::to_string(Columns) + " columns (0 to " + std::to_string(Columns - 1) + ")");
  return AOptions.LabelColumn;
}

void RequireFinite(const TZRCsvReader& ARow, std::size_t AColumn)
{
  if (!std::isfinite(ARow.Values()[AColumn]))
    ARow.FailColumn(AColumn, TZRCsvReader::Quote(ARow.FieldText(AColumn)) + " is not a finite number");
}

/// Copies the features of a labelled row to AFeatures and returns its label.
Real SplitRow(const Real* AValues, std::size_t AColumns, std::size_t ALabelColumn, Real* AFeatures) noexcept
{
  for (std::size_t C = 0; C < AColumns; ++C)
    if (C != ALabelColumn)
      *AFeatures++ = AValues[C];
  return AValues[ALabelColumn];
}

/// Bytes the classifier takes while it trains AClasses classes of AFeatures
/// features: per class two n-by-n arrays (product sums, rotation) and four of
/// n, each of their rows a vector of its own (its header, the heap's
/// bookkeeping and the class's share of the labels and result items counted
/// as 128 bytes: measured, that holds for one feature and many classes too);
/// and six n-by-n arrays of training's own (the covariance, the
/// decomposition's input and output, its work and the copy it hands back).
/// A double: it must not overflow for any count.
double ModelBytes(double AClasses, double AFeatures) noexcept
{
  const double N = AFeatures;
  const double PerClass = 8.0 * (2.0 * N * N + 4.0 * N) + 128.0 * (2.0 * N + 6.0);
  return AClasses * PerClass + 6.0 * 8.0 * N * N;
}

/// ABytes for a message, in the largest binary unit that keeps it above 1.
std::string ByteText(double ABytes)
{
  const char* Units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB"};
  int U = 0;
  while (U < 5 && ABytes >= 1024.0) {
    ABytes /= 1024.0;
    ++U;
  }
  char Buf[48];
  std::snprintf(Buf, sizeof Buf, U == 0 ? "%.0f %s" : "%.3g %s", ABytes, Units[U]);
  return Buf;
}

/// Refuses the row ARow just read when its features make a first class, or
/// its label an AClasses-th one, past ALimits. Checked as each row is read,
/// before the model allocates anything.
void CheckModelSize(const TZRCsvReader& ARow, std::size_t AFeatures, std::size_t AClasses, std::size_t ALabelColumn,
                    const TZRNBLimits& ALimits)
{
  const double Limit = static_cast<double>(ALimits.MaxModelBytes);
  const double Bytes = ModelBytes(static_cast<double>(AClasses), static_cast<double>(AFeatures));
  if (Bytes <= Limit)
    return;
  if (AClasses == 1) {
    std::size_t Most = 0;
    while (ModelBytes(1.0, static_cast<double>(Most + 1)) <= Limit)
      ++Most;
    ARow.Fail(std::to_string(AFeatures) + " features: the model of one class would take " + ByteText(Bytes) +
              ", more than the " + ByteText(Limit) + " zrnb allows (" + std::to_string(Most) + " features at most)");
  }
  const double Shared = ModelBytes(0.0, static_cast<double>(AFeatures));
  const double PerClass = ModelBytes(1.0, static_cast<double>(AFeatures)) - Shared;
  const double Most = std::floor((Limit - Shared) / PerClass);
  ARow.Fail("label " + TZRCsvReader::Quote(ARow.FieldText(ALabelColumn)) + " makes " + std::to_string(AClasses) +
            " classes of " + std::to_string(AFeatures) +
            " features: the model would take " + ByteText(Bytes) + ", more than the " + ByteText(Limit) +
            " zrnb allows (" + NumberText(Most) + " classes at most)");
}

/// Reads TRAIN.csv. With AUpdate (a trained model that the rows are added
/// to) every row must have the model's features and one of its labels.
TTrainingSet ReadTrainingSet(TZRCsvReader& AReader, const TOptions& AOptions, const TZRNBLimits& ALimits,
                             const TZRNaiveBayes* AUpdate = nullptr)
{
  TTrainingSet T;
  T.Name = AReader.Name();
  std::unordered_set<Real> Classes; // compared as the classifier does: 0 and -0 are one label
  std::unordered_set<Real> Known;   // AUpdate's labels
  if (AUpdate) {
    AReader.ExpectColumns(static_cast<std::size_t>(AUpdate->FeatureCount()) + 1,
                          "(the model's " + std::to_string(AUpdate->FeatureCount()) + " features and a label)");
    for (Integer C = 0; C < AUpdate->LabelCount(); ++C)
      Known.insert(AUpdate->Label(C));
  }
  while (AReader.NextRow()) {
    if (T.Rows == 0) {
      T.Columns = AReader.Columns();
      T.LabelColumn = LabelColumnOf(AReader, AOptions);
      if (!AUpdate)
        CheckModelSize(AReader, T.Columns - 1, 1, T.LabelColumn, ALimits);
    }
    for (std::size_t C = 0; C < T.Columns; ++C)
      RequireFinite(AReader, C);
    // One matrix holds every training value.
    const std::size_t At = T.Features.size();
    if (T.Columns - 1 > ALimits.MaxTrainingValues - At)
      AReader.Fail("more than " + std::to_string(ALimits.MaxTrainingValues) +
                   " feature values, the most the classifier's matrix holds");
    const Real Label = AReader.Values()[T.LabelColumn];
    if (AUpdate) {
      if (!Known.contains(Label))
        AReader.FailColumn(T.LabelColumn, "label " + TZRCsvReader::Quote(AReader.FieldText(T.LabelColumn)) +
                                              " is not a label of the model: --update adds rows of its labels only");
    } else if (Classes.insert(Label).second) {
      CheckModelSize(AReader, T.Columns - 1, Classes.size(), T.LabelColumn, ALimits);
    }
    T.Features.resize(At + T.Columns - 1);
    T.Labels.push_back(SplitRow(AReader.Values(), T.Columns, T.LabelColumn, T.Features.data() + At));
    ++T.Rows;
  }
  if (T.Rows == 0)
    throw EZRInputError(T.Name + ": no data rows");
  return T;
}

/// Trains AModel on ASet (from scratch, or adding to its sums with AUpdate)
/// and frees ASet's rows.
void TrainOn(TZRNaiveBayes& AModel, TTrainingSet& ASet, bool AUpdate = false)
{
  const Cardinal Rows = static_cast<Cardinal>(ASet.Rows);
  const Cardinal Features = static_cast<Cardinal>(ASet.Columns - 1);
  TRef<TQDRealMatrixBuffer> Matrix = TQDRealMatrixBuffer::CreateSize(Rows, Features);
  std::memcpy(Matrix->Write(), ASet.Features.data(), ASet.Features.size() * sizeof(Real));
  TRef<TQDRealBuffer> Labels = TQDRealBuffer::CreateData(ASet.Labels.data(), Rows);
  std::vector<Real>().swap(ASet.Features);
  std::vector<Real>().swap(ASet.Labels);
  try {
    AModel.Train(Matrix->GetMatArrayIntf(), Labels, AUpdate);
  } catch (const EZRClassifierError& E) {
    throw EZRInputError(ASet.Name + ": " + E.Message());
  }
}

// ---------------------------------------------------------------------------
// Model files
// ---------------------------------------------------------------------------

using TModelPtr = TObjectPtr<TZRNaiveBayes>;

/// A new, empty classifier that stores its model.
TModelPtr NewModel()
{
  TModelPtr Model(NewObject<TZRNaiveBayes>(nullptr));
  Model->SetSaveTraining(true);
  return Model;
}

/// The bytes of APath, refused beyond AMaxBytes before they are read.
std::vector<Byte> ReadModelBytes(const std::string& APath, std::uint64_t AMaxBytes)
{
  const int Fd = ::open(APath.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0)
    throw EZRInputError(APath + ": cannot open: " + std::generic_category().message(errno));
  struct TCloser
  {
    int Fd;
    ~TCloser() { ::close(Fd); }
  } Closer{Fd};
  std::vector<Byte> Bytes;
  Byte Block[65536];
  for (;;) {
    const ssize_t N = ::read(Fd, Block, sizeof Block);
    if (N < 0 && errno == EINTR)
      continue;
    if (N < 0)
      throw EZRInputError(APath + ": cannot read: " + std::generic_category().message(errno));
    if (N == 0)
      break;
    if (Bytes.size() + static_cast<std::size_t>(N) > AMaxBytes)
      throw EZRInputError(APath + ": not a zrnb model: larger than " + ByteText(static_cast<double>(AMaxBytes)) +
                          ", more than any model zrnb writes");
    Bytes.insert(Bytes.end(), Block, Block + N);
  }
  return Bytes;
}

/// The model 'zrnb train' wrote to APath. Anything else is bad input with one
/// message naming the file: a file that is not a component stream, a stream
/// of another class or with more in it than the classifier, one without a
/// trained model (or with one of no features), a model whose arrays do not
/// agree, and one larger than ALimits allow.
TModelPtr LoadModel(const std::string& APath, const TZRNBLimits& ALimits)
{
  // A stored value takes 11 bytes where the model keeps 8; this allows every
  // model within the limit, and never much more.
  const std::vector<Byte> Bytes = ReadModelBytes(APath, 2 * ALimits.MaxModelBytes);
  TModelPtr Model(NewObject<TZRNaiveBayes>(nullptr));
  try {
    ReadComponentFromBytes(Bytes, Model.get());
  } catch (const EOutOfMemory&) {
    throw;
  } catch (const Exception& E) {
    throw EZRInputError(APath + ": not a zrnb model: " + E.Message());
  }
  if (Model->ComponentCount() > 0)
    throw EZRInputError(APath + ": not a zrnb model: it holds other components (" +
                        Model->Components(0)->GetName() + ": " + std::string(Model->Components(0)->ClassName()) + ")");
  if (Model->LabelCount() == 0)
    throw EZRInputError(APath + ": holds no trained model (no TrainedData, or an empty one)");
  if (Model->FeatureCount() == 0)
    throw EZRInputError(APath + ": not a zrnb model: a model of no features");
  const double Bytes1 = ModelBytes(Model->LabelCount(), Model->FeatureCount());
  if (Bytes1 > static_cast<double>(ALimits.MaxModelBytes))
    throw EZRInputError(APath + ": a model of " + std::to_string(Model->LabelCount()) + " classes of " +
                        std::to_string(Model->FeatureCount()) + " features: it would take " + ByteText(Bytes1) +
                        ", more than the " + ByteText(static_cast<double>(ALimits.MaxModelBytes)) + " zrnb allows");
  Model->SetSaveTraining(true);
  return Model;
}

/// Writes AModel (SaveTraining True) to AOut and makes it visible.
void SaveModel(TZRNaiveBayes& AModel, TZROutputFile& AOut)
{
  AModel.SetSaveTraining(true);
  const std::vector<Byte> Bytes = WriteComponentToBytes(&AModel);
  AOut.Append(std::string_view(reinterpret_cast<const char*>(Bytes.data()), Bytes.size()));
  AOut.Commit();
}

// ---------------------------------------------------------------------------
// Classifying
// ---------------------------------------------------------------------------

/// The model's labels in class-index order, as the first result list shows
/// them, with their texts.
class TLabelTable
{
public:
  bool Empty() const noexcept { return FLabels.empty(); }
  std::size_t Count() const noexcept { return FLabels.size(); }
  void Learn(TZRNaiveBayesResult& AResult)
  {
    for (Integer I = 0; I < AResult.GetCount(); ++I)
      Add(AResult.GetItem(I)->GetResultClass());
  }
  void Add(Real ALabel)
  {
    FLabels.push_back(ALabel);
    FTexts.push_back(NumberText(ALabel));
  }
  /// The index of the first label equal to ALabel (exact, as the classifier
  /// compares), or Count().
  std::size_t Find(Real ALabel) const noexcept
  {
    std::size_t I = 0;
    while (I < FLabels.size() && !(FLabels[I] == ALabel))
      ++I;
    return I;
  }
  Real Label(std::size_t AIndex) const noexcept { return FLabels[AIndex]; }
  const std::string& Text(std::size_t AIndex) const noexcept { return FTexts[AIndex]; }

private:
  std::vector<Real> FLabels;
  std::vector<std::string> FTexts;
};

/// Predict, with a refusal as bad input of the row ARow just read.
void Classify(TZRNaiveBayes& AModel, const TRef<IQDRealBuffer>& AFeatures, const TZRCsvReader& ARow)
{
  try {
    AModel.Predict(AFeatures);
  } catch (const EZRClassifierError& E) {
    ARow.Fail("the classifier refuses this row: " + E.Message());
  }
}

/// Opens the files in the order their errors are reported: TRAIN.csv or the
/// model file, then INPUT.csv or TEST.csv, then the output.
struct TFiles
{
  std::unique_ptr<TZRCsvReader> Train; // with --train
  TModelPtr Model;                     // with --model: loaded here
  TZRCsvReader Data;
  TZROutputFile Output;

  TFiles(const TOptions& AOptions, const TZRNBLimits& ALimits)
      : Train(AOptions.Train.empty() ? nullptr : std::make_unique<TZRCsvReader>(AOptions.Train)),
        Model(AOptions.Model.empty() ? nullptr : LoadModel(AOptions.Model, ALimits)), Data(AOptions.Data),
        Output(AOptions.Output)
  {
    if (AOptions.Delimiter != 0) {
      if (Train)
        Train->SetDelimiter(AOptions.Delimiter, "from --delimiter");
      Data.SetDelimiter(AOptions.Delimiter, "from --delimiter");
    }
  }
};

/// The classifier of predict and evaluate: trained on TRAIN.csv, or the one
/// loaded from the model file. ASource names it in messages.
TModelPtr TakeModel(TFiles& AFiles, const TOptions& AOptions, const TZRNBLimits& ALimits, std::string& ASource)
{
  if (AFiles.Model) {
    ASource = AOptions.Model;
    return std::move(AFiles.Model);
  }
  TTrainingSet Set = ReadTrainingSet(*AFiles.Train, AOptions, ALimits);
  ASource = Set.Name;
  TModelPtr Model = NewModel();
  TrainOn(*Model, Set);
  return Model;
}

/// The logarithm of each class's prior, in class order, for --proba.
std::vector<Real> LogPriors(const TZRNaiveBayes& AModel, TPriors APriors, const std::string& ASource)
{
  std::vector<Real> Log(static_cast<std::size_t>(AModel.LabelCount()), 0.0);
  if (APriors == TPriors::Uniform)
    return Log;
  for (Integer C = 0; C < AModel.LabelCount(); ++C) {
    const Integer Rows = AModel.SampleCount(C);
    if (Rows <= 0) // only a model file written by hand can say so
      throw EZRInputError(ASource + ": class " + NumberText(AModel.Label(C)) +
                          " counts no training rows, so --priors train gives it no prior");
    Log[static_cast<std::size_t>(C)] = std::log(static_cast<Real>(Rows));
  }
  return Log;
}

/// One line per result: the label, with AScores every class's score, and
/// with a non-empty ALogPriors every class's posterior probability.
class TPredictPrinter : public TObject
{
public:
  TPredictPrinter(TZROutputFile& AOut, bool AScores, std::vector<Real> ALogPriors)
      : FOut(AOut), FScores(AScores), FLogPriors(std::move(ALogPriors)), FWork(FLogPriors.size())
  {
  }

  void OnResult(TObject*, const TRef<IQDRealBuffer>&, TZRNaiveBayesResult* AResult)
  {
    if (FLabels.Empty())
      FLabels.Learn(*AResult);
    FOut.Append(FLabels.Text(FLabels.Find(AResult->GetResultClass())));
    const Integer C = AResult->GetCount();
    if (FScores)
      for (Integer I = 0; I < C; ++I)
        AppendNumber(AResult->GetItem(I)->GetProbability());
    if (FLogPriors.empty())
      return;
    // p(c) = prior(c) exp(-score(c) / 2) / sum: from the differences to the
    // largest exponent, so that nothing overflows and the winner is exact.
    Real Max = -std::numeric_limits<Real>::infinity();
    for (Integer I = 0; I < C; ++I) {
      const std::size_t K = static_cast<std::size_t>(I);
      Real L = FLogPriors[K] - 0.5 * AResult->GetItem(I)->GetProbability();
      if (std::isnan(L))
        L = -std::numeric_limits<Real>::infinity();
      FWork[K] = L;
      Max = std::max(Max, L);
    }
    Real Sum = 0.0;
    for (Real& W : FWork) {
      W = std::exp(W - Max);
      Sum += W;
    }
    for (Real W : FWork)
      AppendNumber(W / Sum);
  }

private:
  /// ',' and AValue with 17 significant digits.
  void AppendNumber(Real AValue)
  {
    constexpr std::size_t MaxNumber = 32; // "-1.2345678901234567e-308" and more
    char* P = FOut.Space(MaxNumber + 1);
    *P = ',';
    const std::to_chars_result R = std::to_chars(P + 1, P + 1 + MaxNumber, AValue, std::chars_format::general, 17);
    FOut.Advance(static_cast<std::size_t>(R.ptr - P));
  }

  TZROutputFile& FOut;
  bool FScores;
  std::vector<Real> FLogPriors; // per class; empty: no probabilities
  std::vector<Real> FWork;      // per class, reused for every row
  TLabelTable FLabels;
};

int RunPredict(const TOptions& AOptions, const TZRNBLimits& ALimits)
{
  TFiles Files(AOptions, ALimits);
  std::string Source;
  const TModelPtr Model = TakeModel(Files, AOptions, ALimits, Source);
  const std::size_t N = static_cast<std::size_t>(Model->FeatureCount());

  Files.Data.ExpectColumns(N, "(the features of " + Source + ")");
  TPredictPrinter Printer(Files.Output, AOptions.Scores,
                          AOptions.Proba ? LogPriors(*Model, AOptions.Priors, Source) : std::vector<Real>());
  Model->SetOnResult(MakeEvent<&TPredictPrinter::OnResult>(&Printer));
  // One buffer for every row. Nothing else holds it (the handler keeps no
  // reference) and Predict only reads it, so the pointer Write gives stays
  // valid for the whole loop.
  const TRef<TQDRealBuffer> Row = TQDRealBuffer::CreateSize(static_cast<Cardinal>(N));
  const TRef<IQDRealBuffer> RowIntf(Row);
  Real* const RowData = Row->Write();
  Int64 Rows = 0;
  while (Files.Data.NextRow()) {
    std::memcpy(RowData, Files.Data.Values(), N * sizeof(Real));
    Classify(*Model, RowIntf, Files.Data);
    Files.Output.Append('\n');
    ++Rows;
  }
  Model->SetOnResult({});
  // Empty output would look like a file of rows nobody could classify.
  if (Rows == 0)
    throw EZRInputError(Files.Data.Name() + ": no data rows");
  Files.Output.Commit();
  return ExitDone;
}

/// Counts true against predicted labels. The matrix has a row per true label
/// and a column per predicted one, at most AMaxLabels of each: a label the
/// model lacks gets a row (and an empty column) of its own while there is
/// room, then they share one; a model with more labels than that gets no
/// matrix, only counts per label. So memory stays within the model's labels
/// and AMaxLabels, whatever TEST.csv holds.
class TConfusion : public TObject
{
public:
  explicit TConfusion(std::size_t AMaxLabels) : FMaxLabels(AMaxLabels) {}

  void OnResult(TObject*, const TRef<IQDRealBuffer>&, TZRNaiveBayesResult* AResult)
  {
    if (FLabels.Empty())
      Learn(*AResult);
    FPredicted = FIndex.find(AResult->GetResultClass())->second; // the model predicts its own labels only
  }

  /// Counts the row just classified, whose true label is ATruth.
  void Count(Real ATruth)
  {
    ++FRows;
    if (const auto It = FIndex.find(ATruth); It != FIndex.end()) {
      const std::size_t T = It->second;
      ++FRowsOf[T];
      if (T == FPredicted)
        ++FCorrect;
      else
        ++FWrongOf[T];
      if (!FCells.empty())
        ++FCells[T][FPredicted];
      return;
    }
    ++FUnseenRows;
    std::size_t Row = Model(); // the shared row
    if (!FGrouped) {
      const auto U = std::find(FUnseen.begin(), FUnseen.end(), ATruth);
      Row += static_cast<std::size_t>(U - FUnseen.begin());
      if (U == FUnseen.end() && !AddUnseen(ATruth))
        Row = Model();
    }
    if (!FCells.empty())
      ++FCells[Row][FPredicted];
  }

  Int64 Rows() const noexcept { return FRows; }

  void Print(TZROutputFile& AOut, const std::string& ATrainName, const std::string& ATestName) const
  {
    AOut.Append("rows: " + std::to_string(FRows) + "\n");
    AOut.Append("accuracy: " + NumberText(static_cast<Real>(FCorrect) / static_cast<Real>(FRows)) + " (" +
                std::to_string(FCorrect) + " of " + std::to_string(FRows) + ")\n");
    if (FCells.empty())
      PrintSummary(AOut, ATrainName, ATestName);
    else
      PrintMatrix(AOut, ATrainName, ATestName);
  }

private:
  std::size_t Model() const noexcept { return FLabels.Count(); }

  void Learn(TZRNaiveBayesResult& AResult)
  {
    FLabels.Learn(AResult);
    for (std::size_t I = 0; I < Model(); ++I)
      FIndex.emplace(FLabels.Label(I), I);
    FRowsOf.assign(Model(), 0);
    FWrongOf.assign(Model(), 0);
    if (Model() <= FMaxLabels)
      FCells.assign(Model(), std::vector<Int64>(Model(), 0));
  }

  /// A row of its own for ALabel, the next after the model's and the unseen
  /// ones met before, while the matrix has room; false once they share one.
  bool AddUnseen(Real ALabel)
  {
    if (Model() + FUnseen.size() + 1 <= FMaxLabels) {
      FUnseen.push_back(ALabel);
      if (!FCells.empty())
        FCells.emplace_back(Model(), 0);
      return true;
    }
    // Too many: one row for all of them, if even that fits.
    FGrouped = true;
    FGroupedPast = FUnseen.size();
    if (Model() + 1 > FMaxLabels) {
      std::vector<std::vector<Int64>>().swap(FCells);
    } else if (!FCells.empty()) {
      std::vector<Int64> Shared(Model(), 0);
      for (std::size_t R = Model(); R < FCells.size(); ++R)
        for (std::size_t P = 0; P < Model(); ++P)
          Shared[P] += FCells[R][P];
      FCells.resize(Model());
      FCells.push_back(std::move(Shared));
    }
    std::vector<Real>().swap(FUnseen);
    return false;
  }

  void PrintMatrix(TZROutputFile& AOut, const std::string& ATrainName, const std::string& ATestName) const
  {
    AOut.Append("confusion matrix (rows: true label, columns: predicted label):\n");
    // Rows and columns: the model's labels, then the unseen ones or their
    // shared row; nothing is ever predicted as an unseen label.
    std::vector<std::string> Names;
    for (std::size_t I = 0; I < Model(); ++I)
      Names.push_back(FLabels.Text(I));
    if (FGrouped)
      Names.emplace_back("*");
    for (Real U : FUnseen)
      Names.push_back(NumberText(U) + "*");
    const std::size_t L = Names.size();
    auto Cell = [&](std::size_t T, std::size_t P) -> Int64 { return P < Model() ? FCells[T][P] : 0; };
    std::size_t NameWidth = 0;
    std::vector<std::size_t> Width(L);
    for (std::size_t I = 0; I < L; ++I) {
      NameWidth = std::max(NameWidth, Names[I].size());
      Width[I] = Names[I].size();
      for (std::size_t T = 0; T < L; ++T)
        Width[I] = std::max(Width[I], std::to_string(Cell(T, I)).size());
    }
    auto Put = [&AOut](const std::string& AText, std::size_t AWidth) {
      AOut.Append(std::string(AWidth - AText.size(), ' '));
      AOut.Append(AText);
    };
    AOut.Append(std::string(NameWidth, ' '));
    for (std::size_t P = 0; P < L; ++P) {
      AOut.Append("  ");
      Put(Names[P], Width[P]);
    }
    AOut.Append('\n');
    for (std::size_t T = 0; T < L; ++T) {
      Put(Names[T], NameWidth);
      for (std::size_t P = 0; P < L; ++P) {
        AOut.Append("  ");
        Put(std::to_string(Cell(T, P)), Width[P]);
      }
      AOut.Append('\n');
    }
    if (FGrouped)
      AOut.Append("* the labels of " + ATestName + " that " + ATrainName + " lacks (more than " +
                  std::to_string(FGroupedPast) + "), so never predicted\n");
    else if (!FUnseen.empty())
      AOut.Append("* not a label of " + ATrainName + ", so never predicted\n");
  }

  void PrintSummary(TZROutputFile& AOut, const std::string& ATrainName, const std::string& ATestName) const
  {
    AOut.Append("confusion matrix: not shown, more than " + std::to_string(FMaxLabels) + " labels (" + ATrainName +
                " has " + std::to_string(Model()) +
                (FUnseenRows > 0 ? ", and " + ATestName + " has labels " + ATrainName + " lacks" : std::string()) +
                ")\n");
    // The worst true labels, ties in label order; the unseen ones count as
    // one, after the model's.
    constexpr std::size_t Shown = 10;
    const std::size_t Unseen = Model();
    auto Wrong = [this, Unseen](std::size_t T) { return T == Unseen ? FUnseenRows : FWrongOf[T]; };
    std::vector<std::size_t> Order;
    for (std::size_t T = 0; T <= Unseen; ++T)
      if (Wrong(T) > 0)
        Order.push_back(T);
    const std::size_t N = std::min(Shown, Order.size());
    std::partial_sort(Order.begin(), Order.begin() + static_cast<std::ptrdiff_t>(N), Order.end(),
                      [&Wrong](std::size_t A, std::size_t B) {
                        return Wrong(A) != Wrong(B) ? Wrong(A) > Wrong(B) : A < B;
                      });
    Order.resize(N);
    AOut.Append("true labels with the most wrong predictions (wrong of rows):\n");
    for (std::size_t T : Order) {
      const std::string Name = T == Unseen ? "* (labels " + ATrainName + " lacks)" : FLabels.Text(T);
      const Int64 Of = T == Unseen ? FUnseenRows : FRowsOf[T];
      AOut.Append("  " + Name + ": " + std::to_string(Wrong(T)) + " of " + std::to_string(Of) + "\n");
    }
    if (Order.empty())
      AOut.Append("  none\n");
  }

  std::size_t FMaxLabels;
  TLabelTable FLabels;                           // the model's labels
  std::unordered_map<Real, std::size_t> FIndex;  // their class indexes; 0 and -0 are one label
  std::vector<Real> FUnseen;                     // labels the model lacks, with rows of their own
  bool FGrouped = false;                         // the unseen labels share one row
  std::size_t FGroupedPast = 0;                  // unseen labels met before they were grouped
  std::vector<std::vector<Int64>> FCells;        // [true][predicted], predicted a model label; empty: no matrix
  std::vector<Int64> FRowsOf, FWrongOf;          // per model label
  std::size_t FPredicted = 0;                    // of the row last classified
  Int64 FRows = 0;
  Int64 FCorrect = 0;
  Int64 FUnseenRows = 0;
};

int RunEvaluate(const TOptions& AOptions, const TZRNBLimits& ALimits)
{
  TFiles Files(AOptions, ALimits);
  const bool Trained = Files.Train != nullptr;
  std::size_t LabelColumn = 0;
  std::string Source;
  TModelPtr Model;
  if (Trained) {
    TTrainingSet Set = ReadTrainingSet(*Files.Train, AOptions, ALimits);
    Source = Set.Name;
    LabelColumn = Set.LabelColumn;
    Model = NewModel();
    TrainOn(*Model, Set);
  } else {
    Model = TakeModel(Files, AOptions, ALimits, Source);
  }
  const std::size_t Columns = static_cast<std::size_t>(Model->FeatureCount()) + 1;
  if (Trained) {
    Files.Data.ExpectColumns(Columns, "as in " + Source);
  } else {
    const std::string Where = "(the " + std::to_string(Columns - 1) + " features of the model in " + Source +
                              " and a label)";
    LabelColumn = AOptions.HasLabelColumn ? AOptions.LabelColumn : Columns - 1;
    if (LabelColumn >= Columns)
      throw EZRInputError("--label-column " + std::to_string(LabelColumn) + ": the rows of " + Files.Data.Name() +
                          " have " + std::to_string(Columns) + " columns " + Where);
    Files.Data.ExpectColumns(Columns, Where);
  }
  TConfusion Confusion(ALimits.MaxMatrixLabels);
  Model->SetOnResult(MakeEvent<&TConfusion::OnResult>(&Confusion));
  const TRef<TQDRealBuffer> Row = TQDRealBuffer::CreateSize(static_cast<Cardinal>(Columns - 1));
  const TRef<IQDRealBuffer> RowIntf(Row);
  Real* const RowData = Row->Write(); // as in RunPredict
  while (Files.Data.NextRow()) {
    RequireFinite(Files.Data, LabelColumn);
    const Real Truth = SplitRow(Files.Data.Values(), Columns, LabelColumn, RowData);
    Classify(*Model, RowIntf, Files.Data);
    Confusion.Count(Truth);
  }
  Model->SetOnResult({});
  if (Confusion.Rows() == 0)
    throw EZRInputError(Files.Data.Name() + ": no data rows");
  Confusion.Print(Files.Output, Source, Files.Data.Name());
  Files.Output.Commit();
  return ExitDone;
}

int RunTrain(const TOptions& AOptions, const TZRNBLimits& ALimits)
{
  TZRCsvReader Train(AOptions.Data);
  if (AOptions.Delimiter != 0)
    Train.SetDelimiter(AOptions.Delimiter, "from --delimiter");
  const TModelPtr Model = AOptions.Update ? LoadModel(AOptions.Model, ALimits) : NewModel();
  // Opened before the rows are read, so that a model file that cannot be
  // written is reported before any work; it appears only on SaveModel.
  TZROutputFile Out(AOptions.Model);
  TTrainingSet Set = ReadTrainingSet(Train, AOptions, ALimits, AOptions.Update ? Model.get() : nullptr);
  TrainOn(*Model, Set, AOptions.Update);
  SaveModel(*Model, Out);
  return ExitDone;
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

/// AText and a line end on standard error; allocates nothing.
void Say(const char* APrefix, const char* AText) noexcept
{
  std::fputs(APrefix, stderr);
  std::fputs(AText, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

int PrintHelp(const char* AText) noexcept
{
  std::fputs(AText, stdout);
  if (std::fflush(stdout) != 0) {
    Say("zrnb: cannot write the help: ", std::strerror(errno));
    return ExitFailure;
  }
  return ExitDone;
}

} // namespace

int ZRNBMain(int AArgc, const char* const* AArgv) noexcept
{
  return ZRNBMain(AArgc, AArgv, TZRNBLimits());
}

int ZRNBMain(int AArgc, const char* const* AArgv, const TZRNBLimits& ALimits) noexcept
{
  try {
    const TOptions O = ParseOptions(AArgc, AArgv);
    if (O.Help)
      return PrintHelp(O.Command.empty()           ? MainHelp
                       : O.Command == "predict"    ? PredictHelp
                       : O.Command == "evaluate"   ? EvaluateHelp
                                                   : TrainHelp);
    if (O.Command == "train")
      return RunTrain(O, ALimits);
    return O.Command == "predict" ? RunPredict(O, ALimits) : RunEvaluate(O, ALimits);
  } catch (const EZRUsageError& E) {
    Say("", E.what());
    return ExitBadInput;
  } catch (const EZRInputError& E) {
    Say("", E.what());
    return ExitBadInput;
  } catch (const std::bad_alloc&) {
    Say("zrnb: ", "out of memory");
    return ExitFailure;
  } catch (const std::exception& E) {
    // The library's own message: the bridge, memory, writing the output.
    Say("zrnb: ", E.what());
    return ExitFailure;
  } catch (...) {
    Say("zrnb: ", "unexpected error");
    return ExitFailure;
  }
}
