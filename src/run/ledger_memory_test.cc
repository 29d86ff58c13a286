// Whole runs over an area whose messages come and go between and during
// runs: the ledger keeps the key of a message that a run did not see, so
// that the message is archived once however it moves.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "run/run_driver.h"
#include "support/faulty_host.h"
#include "support/in_process_run.h"
#include "support/temp_dir.h"
#include "testing/stored_message.h"

namespace arklet {
namespace {

using testing::FaultyHost;
using testing::InDirectory;
using testing::runInProcess;
using testing::TempDir;

constexpr int kMessages = 12;

// The body text by which message m's records are told apart.
std::string bodyOf(int m) { return "Body of " + std::to_string(m) + "."; }

// Message m, from "Sender m", as the file MAIL/NUMBER.MSG.
void writeMessage(const TempDir& dir, int m, int number) {
  testing::StoredMessage message;
  message.fromName = "Sender " + std::to_string(m);
  message.toName = "Sysop";
  message.subject = "Subject " + std::to_string(m);
  message.body = bodyOf(m) + "\r";
  dir.write("MAIL/" + std::to_string(number) + ".MSG",
            testing::storedMessageBytes(message));
}

// How many records of message m the archive holds.
int recordsOf(const std::string& archive, int m) {
  const std::string body = bodyOf(m);
  int count = 0;
  for (size_t at = archive.find(body); at != std::string::npos;
       at = archive.find(body, at + 1)) {
    ++count;
  }
  return count;
}

// A tosser packing its area while a run is under way: NUMBER 2k becomes k.
void packArea(const std::string& area) {
  for (int k = 1; k <= kMessages; ++k) {
    std::filesystem::rename(area + "/" + std::to_string(2 * k) + ".MSG",
                            area + "/" + std::to_string(k) + ".MSG");
  }
}

TEST(MessagesThatComeAndGo, AreArchivedOnceUntilTheLedgerIsDeleted) {
  struct Row {
    const char* name;
    // Before the second run, and during it, after the header of 2.MSG is
    // read.
    std::function<void(const TempDir&)> beforeSecond;
    std::function<void(const TempDir&)> duringSecond;
    std::function<void(const TempDir&)> beforeThird;
    int recordsEach;
  };
  const auto nothing = [](const TempDir&) {};
  const std::vector<Row> rows = {
      {"away for one run and back",
       [](const TempDir& dir) {
         dir.mkdir("ASIDE");
         std::filesystem::rename(dir.file("MAIL/6.MSG"), dir.file("ASIDE/6"));
       },
       nothing,
       [](const TempDir& dir) {
         std::filesystem::rename(dir.file("ASIDE/6"), dir.file("MAIL/6.MSG"));
       },
       1},
      {"area packed while a run reads it", nothing,
       [](const TempDir& dir) { packArea(dir.file("MAIL")); }, nothing, 1},
      {"ledger deleted", nothing, nothing,
       [](const TempDir& dir) {
         std::filesystem::remove(dir.file("MAIL/MSGDUPE.AKL"));
       },
       2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir cwd;
    InDirectory inCwd(cwd.path());
    for (int m = 1; m <= kMessages; ++m) writeMessage(cwd, m, 2 * m);
    {
      FaultyHost host;
      ASSERT_EQ(runInProcess(host, {"MAIL"}), 0) << host.errors();
    }
    row.beforeSecond(cwd);
    {
      FaultyHost host;
      host.changeAfterFirstRead(
          "MAIL/2.MSG", [&](const std::string&) { row.duringSecond(cwd); });
      ASSERT_EQ(runInProcess(host, {"MAIL"}), 0) << host.errors();
    }
    row.beforeThird(cwd);
    {
      FaultyHost host;
      ASSERT_EQ(runInProcess(host, {"MAIL"}), 0) << host.errors();
    }
    const std::string archive = cwd.read("NETMAIL.MSG");
    for (int m = 1; m <= kMessages; ++m) {
      EXPECT_EQ(recordsOf(archive, m), row.recordsEach) << "message " << m;
    }
  }
}

}  // namespace
}  // namespace arklet
