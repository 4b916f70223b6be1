// Every record of test seams put back to what the program runs with before
// and after each test, whatever the test set and however it ended, so that
// no seam leaks from one test into the next. Each test program links this
// file itself (a static library would leave it out, as nothing calls it).
#include <gtest/gtest.h>

#include "index/index_seams.h"
#include "platform/byte_kernels.h"
#include "platform/dos.h"
#include "search/search_seams.h"

namespace {

void ResetEverySeam() {
  shell::DosTestSeams = {};
  segments::IndexTestSeams = {};
  search::SearchTestSeams = {};
  kernels::KernelTestSeams = {};
}

struct SeamReset : ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { ResetEverySeam(); }
  void OnTestEnd(const ::testing::TestInfo&) override { ResetEverySeam(); }
};

// Registered before main runs the tests; googletest owns the listener.
const bool kRegistered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new SeamReset);
  return true;
}();

}  // namespace
