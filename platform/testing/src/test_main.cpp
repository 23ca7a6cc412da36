// The entry of the test programs. The stand-in's journal is off by default; tests read it, so
// it records from the first test to the last.
#include <gtest/gtest.h>

#include <platform/probe/journal.hpp>

namespace {

class RecordingJournal : public ::testing::Environment {
 public:
  void SetUp() override {
    platform::probe::journal().clear();
    platform::probe::journal().setEnabled(true);
  }
  void TearDown() override { platform::probe::journal().setEnabled(false); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new RecordingJournal);
  return RUN_ALL_TESTS();
}
