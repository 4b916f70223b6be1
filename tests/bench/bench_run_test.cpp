// How the benches report: a figure against its goal says met or missed, the
// runner behind `make bench` names a skipped bench and fails only when one
// could not run, and the viewer's key bench runs with no terminal at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "bench/goal_report.h"
#include "harness.h"
#include "support/detached_run.h"

namespace {

TEST(GoalReport, SaysMetOrMissedBesideTheFigureAndTheGoal) {
  struct Case {
    double figure;
    double goal;
    const char* line;
    bool met;
  };
  for (const Case& test : {Case{1.0, 2.0, "  ratio: 1.00 (goal <= 2.00): met\n", true},
                           Case{2.0, 2.0, "  ratio: 2.00 (goal <= 2.00): met\n", true},
                           Case{2.5, 0.01, "  ratio: 2.50 (goal <= 0.01): missed\n", false}}) {
    testing::internal::CaptureStdout();
    const bool met = bench::ReportAtMost("ratio", test.figure, test.goal);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), test.line);
    EXPECT_EQ(met, test.met) << test.line;
  }
}

class BenchRunner : public ::testing::Test {
 protected:
  void SetUp() override { directory = harness::MakeTempDirectory(); }
  void TearDown() override { harness::RemoveTree(directory); }

  // A stand-in bench that prints `says` and exits with `status`.
  void AddBench(const std::string& name, const std::string& says, int status) {
    const std::string path = directory + "/" + name;
    harness::WriteFile(path, "#!/bin/sh\necho '" + says + "'\nexit " + std::to_string(status) + "\n");
    ::chmod(path.c_str(), 0755);
  }
  detachedrun::Outcome RunAll() {
    return detachedrun::RunWithoutTerminal(
        directory, {"/bin/sh", std::string(SKIMLORE_SOURCE_DIR) + "/scripts/bench.sh", directory});
  }

  std::string directory;
};

TEST_F(BenchRunner, NamesASkippedBenchAndFailsOnlyWhenOneCouldNotRun) {
  AddBench("fast_bench", "  ratio: 3.00 (goal <= 1.00): missed", 0);
  AddBench("pane_bench", "skipped: pane_bench needs tmux, which is not installed", 77);
  detachedrun::Outcome outcome = RunAll();
  EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;  // a missed goal is no failure
  EXPECT_NE(outcome.out.find("skipped: pane_bench needs tmux"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("make bench: 1 ran, skipped: pane_bench, failed: none\n"), std::string::npos)
      << outcome.out;

  AddBench("broken_bench", "cannot start", 1);
  outcome = RunAll();
  EXPECT_EQ(outcome.exitCode, 1) << outcome.out;
  EXPECT_NE(outcome.out.find("make bench: 1 ran, skipped: pane_bench, failed: broken_bench\n"),
            std::string::npos)
      << outcome.out;
}

// Its screens are drawn in memory: nothing of them reaches the report, and
// no terminal is looked for.
TEST_F(BenchRunner, TheViewersKeyBenchNeedsNoTerminalAndShowsNoScreen) {
  detachedrun::Outcome outcome =
      detachedrun::RunWithoutTerminal(directory, {std::string(SKIMLORE_BUILD_DIR) + "/viewer_keys_bench"});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
  EXPECT_NE(outcome.out.find("us per key"), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find("Runtime error"), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find(std::string(40, 'H')), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.err, "");
}

}  // namespace
