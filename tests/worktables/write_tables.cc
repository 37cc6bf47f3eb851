// Writes work tables with the kit for the interoperability checks: ROUTE (both
// indexes, with keys changed after the build), SESSION (dates, blank dates) and
// HUBS (numbers), in the directory given. Beside them it writes what the kit holds:
// EXPECTED.TXT (table, record number, then each field's stored text) and, per
// index, NAME.ORD with the record numbers in the kit's key order.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/day_numbers.h"
#include "worktables/recording_kit_errors.h"
#include "worktables/work_tables.h"

using veskor::kit::Move;
using veskor::kit::Table;

namespace {

std::string RightAlign(long value, size_t width) {
  std::string text = std::to_string(value);
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

void WriteOrder(Table& t, int order, const std::string& file) {
  std::ofstream out(file);
  t.SetOrder(order);
  for (t.GetRec(Move::Top); !t.Eof(); t.GetRec(Move::Next)) out << t.RecNo() << "\n";
}

void WriteRecords(Table& t, const char* table, const std::vector<std::string>& fields, std::ofstream& out) {
  t.IndexUse("");  // record order
  for (t.GetRec(Move::Top); !t.Eof(); t.GetRec(Move::Next)) {
    out << table << "\t" << t.RecNo();
    for (const std::string& f : fields) out << "\t" << f << "=" << t.FieldGet(f);
    out << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: write_tables DIR\n");
    return 2;
  }
  veskor::kit::RecordingKitErrors errors;
  veskor::WorkTables tables(errors);
  veskor::OpenCallTables(tables, false);
  veskor::OpenLogTables(tables, false);

  Table& route = tables.ROUTE;
  const char* groups[] = {"SALES", "R&D", "ADMIN", "SALES EUROPE", "HQ", "ZETA"};
  unsigned seed = 12345;
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int i = 0; i < 2500; i++) {
    route.Blank();
    route.FieldPut("USER", "U" + std::to_string(i));
    route.FieldPut("WORKGROUP", groups[next(6)]);
    route.FieldPut("SENT", std::to_string(next(50)));
    route.FieldPut("TOTALMSG", RightAlign(1 + next(20), 9));
    route.Append();
  }
  // Totals change after the build: entries move behind equal totals.
  for (int i = 0; i < 1500; i++) {
    route.GetRec(Move::Top);
    if (!route.Find(groups[next(6)])) continue;
    route.FieldPut("TOTALMSG", RightAlign(1 + next(25), 9));
    route.PutRec(route.RecNo());
  }
  WriteOrder(route, 1, "ROUTE.ORD");
  WriteOrder(route, 2, "RTOTAL.ORD");

  Table& session = tables.SESSION;
  for (int i = 0; i < 300; i++) {
    session.Blank();
    session.FieldPut("HOST", "HOST" + std::to_string(i % 7));
    session.FieldPut("ID", "S" + std::to_string(1000 + (i * 37) % 300));
    session.FieldPut("VALID", i % 3 ? "*" : "");
    session.DatePut("DATE", i % 10 == 0 ? 0 : veskor::JulianDay(1 + i % 12, 1 + i % 28, 93 + i % 3));
    session.Append();
  }
  WriteOrder(session, 1, "SESSION.ORD");

  Table& hubs = tables.HUBS;
  for (int i = 0; i < 5; i++) {
    hubs.Blank();
    hubs.FieldPut("HOST", "HUB" + std::to_string(4 - i));
    hubs.FieldPut("SERIAL_NO", "SN-" + std::to_string(i));
    hubs.FieldPut("MSG_SENT", std::to_string(i * 11));
    hubs.Append();
  }
  WriteOrder(hubs, 1, "HUBS.ORD");

  std::ofstream expected("EXPECTED.TXT");
  WriteRecords(route, "ROUTE", {"USER", "WORKGROUP", "SENT", "RECEIVED", "TOTALMSG", "UN_DELIV"}, expected);
  WriteRecords(session, "SESSION", {"HOST", "ID", "SESS_ERR", "VALID", "DATE"}, expected);
  WriteRecords(hubs, "HUBS", {"HOST", "SERIAL_NO", "MSG_SENT", "MSG_REC"}, expected);
  expected.close();
  // Reattach so that closing flushes the indexes as a run would.
  route.IndexUse("ROUTE, RTOTAL");
  session.IndexUse("SESSION");
  hubs.IndexUse("HUBS");
  for (Table* t : {&tables.CALL, &tables.ROUTE, &tables.MSGTOT, &tables.HUBS, &tables.SESSION})
    veskor::CloseWorkTable(*t);
  for (const auto& e : errors.seen) std::fprintf(stderr, "kit error %d: %s\n", e.first, e.second.c_str());
  return errors.seen.empty() ? 0 : 1;
}
