// Table kit benchmark: for 10^4, 10^5 and 10^6 records, Appends into SESSION
// (random 16-character IDs), the build of its index that the first Find makes, as
// many Finds, then as many TOTALMSG-changing PutRecs
// into ROUTE whose totals are mostly equal. Prints time per operation and the
// peak resident set size. Runs in a fresh directory under /tmp.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "worktables/ndx_index.h"
#include "worktables/recording_kit_errors.h"
#include "worktables/work_tables.h"

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::time_point since, long ops) {
  return std::chrono::duration<double, std::micro>(Clock::now() - since).count() / static_cast<double>(ops);
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::string Id(std::mt19937_64& rng) {
  static const char digits[] = "0123456789ABCDEF";
  std::string id(16, '0');
  for (char& c : id) c = digits[rng() % 16];
  return id;
}

// A prefix and a number (built in two steps: GCC 12 warns falsely on "U" + to_string).
std::string Named(const char* prefix, long number) {
  std::string name = prefix;
  name += std::to_string(number);
  return name;
}

std::string RightAlign(long value) {
  std::string text = std::to_string(value);
  return std::string(9 - text.size(), ' ') + text;
}

void Run(long n) {
  veskor::kit::RecordingKitErrors errors;
  veskor::WorkTables tables(errors);
  veskor::OpenCallTables(tables, false);
  veskor::kit::Table& session = tables.SESSION;
  std::mt19937_64 rng(n);
  std::vector<std::string> ids;
  ids.reserve(static_cast<size_t>(n));
  for (long i = 0; i < n; i++) ids.push_back(Id(rng));

  auto start = Clock::now();
  for (long i = 0; i < n; i++) {
    session.Blank();
    session.FieldPut("HOST", "HOST");
    session.FieldPut("ID", ids[static_cast<size_t>(i)]);
    session.DatePut("DATE", 1755029);
    session.Append();
  }
  double append_us = Micros(start, n);

  // The first Find builds the index afresh from the keys sorted as they came.
  start = Clock::now();
  long found = session.Find(ids[0]);
  double build_ms = Micros(start, 1) / 1000;
  start = Clock::now();
  for (long i = 1; i < n; i++) found += session.Find(ids[static_cast<size_t>(rng() % static_cast<uint64_t>(n))]);
  double find_us = Micros(start, n - 1);

  // ROUTE: n records, all with total 1, indexed; then n PutRecs each raising one
  // record's total by 1 to 3, so most land in long runs of equal totals.
  veskor::OpenLogTables(tables, false);
  veskor::kit::Table& route = tables.ROUTE;
  for (long i = 0; i < n; i++) {
    route.Blank();
    route.FieldPut("USER", Named("U", i));
    route.FieldPut("WORKGROUP", Named("G", i % 1000));
    route.FieldPut("TOTALMSG", RightAlign(1));
    route.Append();
  }
  route.IndexOn("ROUTE", "WORKGROUP");
  route.IndexOn("RTOTAL", "TOTALMSG");
  route.IndexUse("ROUTE, RTOTAL");
  std::vector<long> total(static_cast<size_t>(n) + 1, 1);
  veskor::kit::PageActivity before = veskor::kit::IndexPageActivity();
  start = Clock::now();
  for (long i = 0; i < n; i++) {
    long recno = 1 + static_cast<long>(rng() % static_cast<uint64_t>(n));
    total[static_cast<size_t>(recno)] += 1 + static_cast<long>(rng() % 3);
    route.Blank();
    route.FieldPut("USER", Named("U", recno - 1));
    route.FieldPut("WORKGROUP", Named("G", (recno - 1) % 1000));
    route.FieldPut("TOTALMSG", RightAlign(total[static_cast<size_t>(recno)]));
    route.PutRec(recno);
  }
  double putrec_us = Micros(start, n);
  veskor::kit::PageActivity after = veskor::kit::IndexPageActivity();
  std::string verify = route.VerifyIndexes();
  for (veskor::kit::Table* t : {&tables.CALL, &tables.ROUTE, &tables.MSGTOT, &tables.HUBS, &tables.SESSION})
    veskor::CloseWorkTable(*t);
  std::printf(
      "%8ld records: Append %7.2f us  index build %8.2f ms  Find %7.2f us (%ld found)  PutRec(TOTALMSG) %7.2f us  "
      "splits %ld merges %ld  peak RSS %ld KiB  %s  kit errors %zu\n",
      n, append_us, build_ms, find_us, found, putrec_us, after.splits - before.splits, after.merges - before.merges,
      PeakRssKb(), verify.empty() ? "indexes sound" : verify.c_str(), errors.seen.size());
}

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/veskor-kit-bench-XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::filesystem::current_path(dir);
  long largest = argc > 1 ? std::atol(argv[1]) : 1000000;
  for (long n = 10000; n <= largest; n *= 10) Run(n);
  std::filesystem::current_path("/tmp");
  std::filesystem::remove_all(dir);
  return 0;
}
