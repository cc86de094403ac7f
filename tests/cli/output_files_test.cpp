// What the commands promise about the files they write, one row per hazard met in pipelines, cron
// jobs and shared folders: the path ends with its old content or the whole new file, never a part,
// and no temporary file is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/status.h"
#include "support/command_text.h"
#include "support/models.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

const std::string kPredict = NORRIGAN_BIN;
const std::string kTrain = NORRIGAN_TRAIN_BIN;
// Differs from the model and result text the commands write, so reading it back shows that a path
// kept its previous file.
const std::string kOld = "old content\n";
// Has to be large enough to keep the model above kSizeLimit, which SetUp asserts; a smaller model
// would fit under the file size limit and that row would meet no failed write.
constexpr int kGenes = 300; // a model of a few kilobytes

// Temporary files are hidden; a folder holding one after a run has a leftover.
std::vector<std::string> hiddenEntries(const fs::path &folder) {
  std::vector<std::string> names;
  // The iterator skips "." and "..", so a clean folder gives an empty list. It does not descend,
  // so a hidden file in a subfolder is not seen.
  for (const fs::directory_entry &entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().front() == '.')
      names.push_back(entry.path().filename().string());
  return names;
}

// Eight samples told apart by gene G1; the other genes are noise.
std::string makeMatrix() {
  // The text is the same on each call, so tests compare a matrix file with a fresh makeMatrix() to
  // show that it was not touched.
  std::string text =
      "Gene\tP1\tN1\tP2\tN2\tP3\tN3\tP4\tN4\nG1\t3\t-3\t2.5\t-2.5\t3.5\t-3.5\t2\t-2\n";
  for (int g = 2; g <= kGenes; ++g) {
    text += 'G';
    text += std::to_string(g);
    for (int k = 0; k < 8; ++k) {
      text += "\t0.";
      // One digit after "0.", fixed by gene and column: for g = 2 the first three are 14 % 10 = 4,
      // 17 % 10 = 7 and 20 % 10 = 0, so row G2 starts 0.4, 0.7, 0.0.
      text += static_cast<char>('0' + (g * 7 + k * 3) % 10);
    }
    text += '\n';
  }
  return text;
}

// Trains one reference model before each test and keeps its bytes and the trainer's output. Later
// trainings on the same matrix and labels are compared with them byte for byte, so the tests rely
// on training being deterministic.
class OutputFiles : public ::testing::Test, protected CommandFiles {
protected:
  void SetUp() override {
    writeFile(matrix, makeMatrix());
    // P4 and N4 are in the matrix but get no label here; a prediction still covers them, which is
    // why labelled has eight lines and this file six.
    writeFile(labels, "P1\t1\nN1\t-1\nP2\t1\nN2\t-1\nP3\t1\nN3\t-1\n");
    const CommandResult trained = runCommand(kTrain, {matrix, labels, reference});
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // reference model.
    ASSERT_EQ(trained.exitStatus, 0);
    // Rows that train into other paths expect this same text, so it must not depend on the model
    // path.
    trainedLine = trained.out;
    referenceModel = readFile(reference);
    ASSERT_GT(referenceModel.size(), kSizeLimit);
  }

  // In bytes, as RLIMIT_FSIZE counts them.
  static constexpr rlim_t kSizeLimit = 2048;
  std::string reference = dir.file("reference.svm");
  std::string referenceModel, trainedLine;
  // What predicting the whole matrix with the reference model must write: the sign of G1 for each
  // sample, in column order.
  const std::string labelled = "P1\t1\nN1\t-1\nP2\t1\nN2\t-1\nP3\t1\nN3\t-1\nP4\t1\nN4\t-1\n";
};

TEST_F(OutputFiles, EachHazardLeavesAWholeFile) {
  const std::string precious = dir.file("precious.txt");
  const std::string link = dir.file("link.svm");
  // For each row, prepare runs in the test before the command, inChild is handed to runCommand for
  // the child process, and check runs in the test afterwards. Status and both output streams are
  // compared exactly. An empty prepare or check is skipped.
  struct Row {
    const char *hazard;
    std::function<void()> prepare;
    std::string binary;
    std::vector<std::string> args;
    std::function<void()> inChild;
    int status;
    std::string out, err;
    std::function<void()> check;
  } rows[] = {
      {"standard input closed: the result is descriptor 0",
       [&] { writeFile(result, kOld); },
       kPredict,
       {reference, matrix, result},
       [] { ::close(0); },
       0,
       "",
       "",
       [&] { EXPECT_EQ(readFile(result), labelled); }},
      {"a stale temporary name and a symlink where the old scheme put its temporary",
       [&] {
         writeFile(precious, kOld);
         // A writer that opened this fixed name would follow the link and overwrite precious; the
         // check wants both the link and its target unchanged.
         fs::create_symlink(precious, model + ".partial");
         writeFile(dir.file(".model.svm.000000000000"), kOld);
       },
       kTrain,
       {matrix, labels, model},
       {},
       0,
       trainedLine,
       "",
       [&] {
         EXPECT_EQ(readFile(model), referenceModel);
         EXPECT_EQ(readFile(precious), kOld);
         EXPECT_TRUE(fs::is_symlink(model + ".partial"));
         EXPECT_EQ(readFile(dir.file(".model.svm.000000000000")), kOld);
         // This name carries no process number, and the run is expected to leave it alone. It is
         // removed here because the loop then demands a folder without hidden files.
         fs::remove(dir.file(".model.svm.000000000000"));
       }},
      {"a temporary left by a writer that was killed",
       [&] {
         // Yields the number of a process that has ended. Waiting for it matters: until it is
         // reaped, a child stays as a zombie and its number still counts as in use. _exit keeps
         // the child from running the test program's exit handlers.
         const pid_t writer = ::fork();
         if (writer == 0)
           ::_exit(0);
         ::waitpid(writer, nullptr, 0);
         // Unlike the previous row's stale file, this name holds the dead writer's number. The
         // check does not remove it, so the training itself has to, or the hidden file test at the
         // end of the loop fails.
         writeFile(dir.file(".model.svm." + std::to_string(writer) + ".0123456789ab"), kOld);
       },
       kTrain,
       {matrix, labels, model},
       {},
       0,
       trainedLine,
       "",
       [&] { EXPECT_EQ(readFile(model), referenceModel); }},
      {"a model path that is a symlink keeps its link",
       [&] {
         writeFile(precious, kOld);
         fs::create_symlink(precious, link);
       },
       kTrain,
       {matrix, labels, link},
       {},
       0,
       trainedLine,
       "",
       [&] {
         // Renaming a new file over the link would turn it into a regular file; the new bytes have
         // to arrive at the target instead.
         EXPECT_TRUE(fs::is_symlink(link));
         EXPECT_EQ(readFile(precious), referenceModel);
       }},
      {"a model path that is a device is written through, not replaced",
       {},
       kTrain,
       {matrix, labels, "/dev/full"},
       {},
       ERR_FILE_WRITE,
       "",
       message(ERR_FILE_WRITE) + "cannot write model file /dev/full: no space left on device\n",
       [] { EXPECT_TRUE(fs::is_character_file("/dev/full")); }},
      {"a file size limit mid-write",
       [&] { writeFile(model, kOld); },
       kTrain,
       {matrix, labels, model},
       [] {
         // A write past the limit raises SIGXFSZ, which by default ends the process. The row
         // expects an ordinary exit status and the "file too large" text, so the signal must not
         // end the command.
         const rlimit limit{kSizeLimit, kSizeLimit};
         if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
           ::_exit(126);
       },
       ERR_FILE_WRITE,
       "",
       message(ERR_FILE_WRITE) + "cannot write model file " + model + ": file too large\n",
       [&] { EXPECT_EQ(readFile(model), kOld); }},
      {"the result is the matrix",
       {},
       kPredict,
       {reference, matrix, matrix},
       {},
       ERR_OPEN_OUTPUT,
       message(ERR_OPEN_OUTPUT),
       "norrigan: result file " + matrix + " is the matrix file\n",
       [&] { EXPECT_EQ(readFile(matrix), makeMatrix()); }},
      {"the result is the model, through a link",
       [&] { fs::create_symlink(reference, link); },
       kPredict,
       {reference, matrix, link},
       {},
       ERR_OPEN_OUTPUT,
       message(ERR_OPEN_OUTPUT),
       "norrigan: result file " + link + " is the model file\n",
       [&] { EXPECT_EQ(readFile(reference), referenceModel); }},
      {"cross-validation printed to a full disk",
       {},
       kTrain,
       {"--cv", "3", matrix, labels},
       [] {
         // Takes the place of the standard output the child was given, so the captured output
         // stays empty. Each write to /dev/full fails with "no space left on device".
         const int full = ::open("/dev/full", O_WRONLY);
         if (full < 0 || ::dup2(full, 1) != 1)
           ::_exit(126);
       },
       ERR_FILE_WRITE,
       "",
       "norrigan-train: cannot write to standard output: No space left on device\n" +
           message(ERR_FILE_WRITE),
       {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.hazard);
    // Not every system has /dev/full. The rows that need it are known by their last argument or,
    // for cross-validation, by the first, so a new row using the device in another way needs its
    // own test here.
    if (!fs::exists("/dev/full") && (row.args.back() == "/dev/full" || row.args[0] == "--cv"))
      continue;
    // Clears what earlier rows left. Removing a symlink removes the link and not its target, so
    // the reference model survives the row that links to it, and a missing path is no error. The
    // matrix, labels and reference are not rebuilt, so each row must leave them intact.
    for (const std::string &path : {model, link, precious, model + ".partial"})
      fs::remove(path);
    if (row.prepare)
      row.prepare();
    const CommandResult r = runCommand(row.binary, row.args, row.inChild);
    EXPECT_EQ(r.exitStatus, row.status);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
    if (row.check)
      row.check();
    // Applies to each row that ran, failed commands included.
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
  }
}

// Two trainings into one path at once, with different labels: the path always holds one of the
// two models whole.
TEST_F(OutputFiles, ConcurrentTrainingsLeaveOneWholeModel) {
  const std::string flippedLabels = dir.file("flipped.txt");
  // The same samples with opposite signs, so that the two trainings give different models.
  writeFile(flippedLabels, "P1\t-1\nN1\t1\nP2\t-1\nN2\t1\nP3\t-1\nN3\t1\n");
  ASSERT_EQ(runCommand(kTrain, {matrix, flippedLabels, model}).exitStatus, 0);
  const std::string flippedModel = readFile(model);
  // If both models were equal, the comparison in the loop could not tell which writer won.
  ASSERT_NE(flippedModel, referenceModel);
  // Whether the two writes overlap is up to the scheduler; repeating gives them more chances to
  // meet.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    CommandResult first, second;
    std::thread other([&] { second = runCommand(kTrain, {matrix, flippedLabels, model}); });
    first = runCommand(kTrain, {matrix, labels, model});
    // The join has to come before second is read, since the other thread assigns it.
    other.join();
    EXPECT_EQ(first.exitStatus, 0);
    EXPECT_EQ(second.exitStatus, 0);
    const std::string written = readFile(model);
    EXPECT_TRUE(written == referenceModel || written == flippedModel);
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
  }
}

// In the child, before the command starts: a watcher process sends SIGTERM to the command as soon
// as a hidden file appears in folder, that is, while the command writes it.
void terminateOnFirstTemporary(const std::string &folder) {
  // The watch is set before the fork and before the command starts, so the first hidden file
  // cannot come too early to be noticed. IN_CLOEXEC closes the descriptor when the command is
  // executed; the watcher never executes anything and keeps its copy.
  const int watch = ::inotify_init1(IN_CLOEXEC);
  if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0)
    ::_exit(126);
  // Taken before the fork, so the watcher knows its parent. The number stays valid as the target
  // because exec keeps the process id.
  const pid_t command = ::getpid();
  // The parent returns and goes on to become the command. A failed fork returns here too; the
  // command then runs without a watcher.
  if (::fork() != 0)
    return;
  pollfd ready{watch, POLLIN, 0};
  alignas(inotify_event) char events[4096];
  // When the command ends, the watcher gets another parent and getppid changes. The 100 ms poll
  // timeout bounds how long it takes to notice this when no event comes.
  while (::getppid() == command) { // ends with the command
    if (::poll(&ready, 1, 100) != 1)
      continue;
    const ssize_t n = ::read(watch, events, sizeof events);
    // One read can return several events of different lengths. A failed read gives -1, and the
    // loop body is not entered.
    for (ssize_t at = 0; at < n;) {
      const auto *event = reinterpret_cast<const inotify_event *>(events + at);
      // The name is present only when len is above zero, so len is tested first.
      if (event->len > 0 && event->name[0] == '.') {
        ::kill(command, SIGTERM);
        ::_exit(0);
      }
      // len counts the name with its padding, so this lands on the next event's header.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::_exit(0);
}

// SIGTERM while a result of some 20 MB is written: the old result stays and the new file goes. A
// run that finished before the signal came must have written its whole result; it is tried again.
TEST_F(OutputFiles, TerminationDuringALongWriteLeavesTheOldFile) {
  constexpr int kSamples = 2000;
  std::string header = "Gene", row = "G1";
  std::string expected;
  for (int k = 0; k < kSamples; ++k) {
    // The leading number keeps the names distinct, and the 10000 letters give the result its size:
    // 2000 lines of about 10 KB each.
    const std::string name = std::to_string(k) + std::string(10000, 's');
    header += "\t" + name;
    row += "\t1";
    expected += name + "\t1\n";
  }
  writeFile(matrix, header + "\n" + row + "\n");
  // Replaces the fixture's reference with a model of one dimension to match the single gene in the
  // matrix. It has to put a sample of value 1 in class 1, as expected says for each line.
  TestModel dot;
  dot.dim = 1;
  dot.svs = {{1}};
  dot.coefs = {1};
  ASSERT_EQ(writeTestModel(reference, dot), STATUS_OK);
  bool terminated = false;
  for (int attempt = 0; attempt < 5 && !terminated; ++attempt) {
    // Written anew for each attempt, since an attempt that finished leaves the complete result
    // there.
    writeFile(result, kOld);
    const std::string folder = dir.path().string();
    const CommandResult r = runCommand(kPredict, {reference, matrix, result},
                                       [&] { terminateOnFirstTemporary(folder); });
    terminated = r.exitStatus != 0;
    // There are two permitted outcomes: a run that did not exit with 0 leaves the old text, and
    // one that did leaves the full result.
    EXPECT_EQ(readFile(result), terminated ? kOld : expected);
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
  }
  // Without this the test would pass even if the signal came too late in all five attempts.
  EXPECT_TRUE(terminated);
}

// In the child: standard input from stdinPath and descriptor 5 on fd5Path, when given.
std::function<void()> openInChild(const std::string &stdinPath, const std::string &fd5Path) {
  // The paths are captured by value because the returned function is called after the arguments,
  // which may be temporaries, could be gone.
  return [stdinPath, fd5Path] {
    for (const auto &[path, fd] : {std::pair{stdinPath, 0}, std::pair{fd5Path, 5}}) {
      // An empty path leaves that descriptor as the child has it.
      if (path.empty())
        continue;
      const int opened = ::open(path.c_str(), O_RDONLY);
      // The descriptor made by dup2 stays open across exec, which is what lets the command reach
      // the file as /proc/self/fd/5 or /dev/stdin.
      if (opened < 0 || ::dup2(opened, fd) != fd)
        ::_exit(126);
    }
  };
}

// An output that is an input of the run, or the other output, however it is reached, is refused
// before anything is written; every input stays as it was.
TEST_F(OutputFiles, OutputsThatAreInputsAreRefused) {
  const std::string hard = dir.file("hard.txt");
  const std::string link = dir.file("link");
  const std::string examples = dir.write("examples.txt", "1 0.5\n");
  const std::string labelsText = readFile(labels);
  // stdinPath and fd5Path go to openInChild. The line holds no newline; the comparison adds it.
  struct Row {
    const char *what;
    std::function<void()> prepare;
    std::string binary;
    std::vector<std::string> args;
    std::string stdinPath, fd5Path;
    std::string line; // on standard error, after the message for norrigan-train
  } rows[] = {
      {"result is the matrix through a hard link",
       [&] { fs::create_hard_link(matrix, hard); },
       kPredict,
       {reference, matrix, hard},
       "",
       "",
       "norrigan: result file " + hard + " is the matrix file"},
      {"result is the model through a descriptor",
       {},
       kPredict,
       {reference, matrix, "/proc/self/fd/5"},
       "",
       reference,
       "norrigan: result file /proc/self/fd/5 is the model file"},
      {"matrix from standard input, result /dev/stdin",
       {},
       kPredict,
       {reference, "-", "/dev/stdin"},
       matrix,
       "",
       "norrigan: result file /dev/stdin is the matrix file (standard input)"},
      {"matrix from standard input, result its path",
       {},
       kPredict,
       {reference, "-", matrix},
       matrix,
       "",
       "norrigan: result file " + matrix + " is the matrix file (standard input)"},
      {"model is the matrix",
       {},
       kTrain,
       {matrix, labels, matrix},
       "",
       "",
       "norrigan-train: model file " + matrix + " is the matrix file"},
      {"model is the labels through a symlink",
       [&] { fs::create_symlink(labels, link); },
       kTrain,
       {matrix, labels, link},
       "",
       "",
       "norrigan-train: model file " + link + " is the labels file"},
      {"weights are the matrix through a hard link",
       [&] { fs::create_hard_link(matrix, hard); },
       kTrain,
       {"--weights", hard, matrix, labels, model},
       "",
       "",
       "norrigan-train: weights file " + hard + " is the matrix file"},
      {"weights are the model, neither there yet",
       {},
       kTrain,
       {"--weights", model, matrix, labels, model},
       "",
       "",
       "norrigan-train: weights file " + model + " is the model file"},
      {"weights are a dangling link to the model",
       [&] { fs::create_symlink(model, link); },
       kTrain,
       {"--weights", link, matrix, labels, model},
       "",
       "",
       "norrigan-train: weights file " + link + " is the model file"},
      {"matrix from standard input, model /dev/stdin",
       {},
       kTrain,
       {"-", labels, "/dev/stdin"},
       matrix,
       "",
       "norrigan-train: model file /dev/stdin is the matrix file (standard input)"},
      {"model is the example file through a descriptor",
       {},
       kTrain,
       {"--examples", "dense-text", examples, "/proc/self/fd/5"},
       "",
       examples,
       "norrigan-train: model file /proc/self/fd/5 is the example file"},
      {"grid's model is the labels",
       {},
       kTrain,
       {"--grid", "--cv", "2", matrix, labels, labels},
       "",
       "",
       "norrigan-train: model file " + labels + " is the labels file"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // Removing the hard link drops only that name, and the matrix keeps its content. The model has
    // to be absent at the start, both for the rows about outputs not there yet and for the later
    // check that no model was created.
    for (const std::string &path : {hard, link, model})
      fs::remove(path);
    if (row.prepare)
      row.prepare();
    const CommandResult r =
        runCommand(row.binary, row.args, openInChild(row.stdinPath, row.fd5Path));
    // The two programs report differently: norrigan puts the status message on standard output and
    // the line on standard error, while norrigan-train puts both on standard error, message first.
    const bool predict = row.binary == kPredict;
    EXPECT_EQ(r.exitStatus, ERR_OPEN_OUTPUT);
    EXPECT_EQ(r.out, predict ? message(ERR_OPEN_OUTPUT) : "");
    EXPECT_EQ(r.err, (predict ? "" : message(ERR_OPEN_OUTPUT)) + row.line + "\n");
    EXPECT_EQ(readFile(matrix), makeMatrix());
    EXPECT_EQ(readFile(labels), labelsText);
    EXPECT_EQ(readFile(reference), referenceModel);
    EXPECT_EQ(readFile(examples), "1 0.5\n");
    // Shows that the refusal came before the model path was created, including where the weights
    // were the output at fault.
    EXPECT_FALSE(fs::exists(model));
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
  }
}

// MODEL and --weights are one group: when the weights cannot be written, the model path keeps its
// old file too; when both can, both are new.
TEST_F(OutputFiles, AFailedWeightsFileLeavesTheOldModel) {
  const std::string weights = dir.file("weights.txt");
  const std::string folder = dir.file("folder");
  fs::create_directory(folder);
  // The reason is the text expected after the weights path in the error line; the success row
  // leaves it empty.
  struct Row {
    const char *what;
    std::string weightsPath;
    int status;
    std::string reason; // empty: success
  } rows[] = {
      {"weights in a folder that does not exist", dir.file("none/weights.txt"), ERR_OPEN_OUTPUT,
       "no such file or directory"},
      {"weights to a full disk", "/dev/full", ERR_FILE_WRITE, "no space left on device"},
      {"weights path is a folder", folder, ERR_OPEN_OUTPUT, "is a directory"},
      {"both written", weights, STATUS_OK, ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    if (row.weightsPath == "/dev/full" && !fs::exists("/dev/full"))
      continue;
    // Both files are reset for each row, so kOld afterwards means this run left them alone.
    writeFile(model, kOld);
    writeFile(weights, kOld);
    const CommandResult r =
        runCommand(kTrain, {"--weights", row.weightsPath, matrix, labels, model});
    EXPECT_EQ(r.exitStatus, row.status);
    if (row.status == STATUS_OK) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(readFile(model), referenceModel);
      // A search with rfind from position 0 can match only at the start, so this asks that the new
      // weights file begin with gene G1.
      EXPECT_EQ(readFile(weights).rfind("G1\t", 0), 0u);
    } else {
      EXPECT_EQ(r.err, message(row.status) + "cannot write weights file " + row.weightsPath + ": " +
                           row.reason + "\n");
      EXPECT_EQ(readFile(model), kOld);
      EXPECT_EQ(readFile(weights), kOld);
    }
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
    // hiddenEntries looks only at the top folder, so this covers a temporary file put inside the
    // folder that was named as the weights path.
    EXPECT_TRUE(fs::is_empty(folder));
  }
}

// A FIFO without a reader (or writer) blocks the run in open; a terminating signal still ends it at
// once, and it leaves no new file and every old one as it was, the model that the group held
// complete while the weights' FIFO waited included.
TEST_F(OutputFiles, ABlockedFifoEndsOnASignal) {
  const std::string timeout = "/usr/bin/timeout";
  if (!fs::exists(timeout))
    GTEST_SKIP() << "no " << timeout;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The signal is the name given to timeout with -s; the program and its arguments follow
  // timeout's own options.
  struct Row {
    const char *what;
    const char *signal;
    std::string binary;
    std::vector<std::string> args;
  } rows[] = {
      {"result FIFO, SIGTERM", "TERM", kPredict, {reference, matrix, fifo}},
      {"result FIFO, SIGINT", "INT", kPredict, {reference, matrix, fifo}},
      {"model FIFO read, SIGTERM", "TERM", kPredict, {fifo, matrix, result}},
      {"model FIFO written, SIGINT", "INT", kTrain, {matrix, labels, fifo}},
      {"weights FIFO after the model, SIGTERM",
       "TERM",
       kTrain,
       {"--weights", fifo, matrix, labels, model}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    writeFile(model, kOld);
    writeFile(result, kOld);
    // After 0.5 seconds timeout sends the row's signal, and SIGKILL 10 seconds later if the
    // command still runs.
    std::vector<std::string> args{"-k", "10", "-s", row.signal, "0.5", row.binary};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const auto start = std::chrono::steady_clock::now();
    // An ignored signal stays ignored across exec, so without the reset the command could start
    // with SIGINT or SIGTERM ignored.
    const CommandResult r = runCommand(timeout, args, [] {
      ::signal(SIGINT, SIG_DFL); // a shell without job control starts background jobs ignoring it
      ::signal(SIGTERM, SIG_DFL);
    });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.exitStatus, 124) << r.err; // ended by the signal, not by the later SIGKILL
    // The limit lies between the signal at 0.5 seconds and the SIGKILL at about 10.5, with room
    // for a slow machine, so a command that outlasts its signal fails here.
    EXPECT_LT(seconds, 5);
    EXPECT_EQ(readFile(model), kOld);
    EXPECT_EQ(readFile(result), kOld);
    // The FIFO must still be one: a regular file renamed over it would fail this.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
  }
}

} // namespace
