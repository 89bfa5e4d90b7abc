// A refused input flushes the log files at once; a malformed configuration
// does not. Log files are buffered here (logbuflevel above ERROR, a long
// flush interval), so a line is in the file only if somebody flushed it.
#include <glog/logging.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "fg/custom_ops/regex_replace/regex_replace.h"

namespace {

std::string g_log_dir;

std::string ErrorLogContents() {
  std::ifstream in(g_log_dir + "/regex_replace_log_flush_test.ERROR");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LogFlushTest, MalformedConfigIsNotFlushedButRefusedInputIs) {
  fg::RegexReplace op;
  EXPECT_THROW(op.Initialize("not json"), std::runtime_error);
  EXPECT_EQ(ErrorLogContents().find("config: not json"), std::string::npos);

  ASSERT_EQ(op.Initialize(R"({"feature_name":"city","regex_patten":"b"})"), 0);
  std::vector<std::string> out;
  EXPECT_THROW(op.ProcessWithStrOutputs({std::vector<int>{1}}, out),
               std::runtime_error);
  const std::string log = ErrorLogContents();
  EXPECT_NE(log.find("] feature <city> unsupported input type: "
                     "St6vectorIiSaIiEE\n"),
            std::string::npos)
      << log;
  // The flush wrote out the earlier, buffered lines too.
  EXPECT_NE(log.find("] config: not json\n"), std::string::npos) << log;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  char dir_template[] = "/tmp/regex_replace_logs.XXXXXX";
  g_log_dir = mkdtemp(dir_template);
  FLAGS_log_dir = g_log_dir;
  FLAGS_logbuflevel = google::GLOG_FATAL;
  FLAGS_logbufsecs = 3600;
  FLAGS_stderrthreshold = google::GLOG_FATAL;
  google::InitGoogleLogging("regex_replace_log_flush_test");
  const int status = RUN_ALL_TESTS();
  google::ShutdownGoogleLogging();
  std::system(("rm -rf " + g_log_dir).c_str());
  return status;
}
