// The six work tables: their schemas, the create-or-keep rule and the open and
// close steps. Every open rebuilds the table's indexes from its records; an index
// left by an earlier run is never read.
#include "worktables/work_tables.h"

#include <cerrno>
#include <vector>

#include "base/run_end.h"
#include "platform/work_area.h"

namespace veskor {

namespace {

constexpr size_t kMaxFields = 128;

std::vector<kit::FieldSpec> Schema(int kind) {
  using F = kit::FieldSpec;
  switch (kind) {
    case kSessionKind:
      return {F{"HOST", 'C', 10, 0}, F{"ID", 'C', 16, 0}, F{"SESS_ERR", 'C', 1, 0}, F{"VALID", 'C', 1, 0},
              F{"DATE", 'D', 8, 0}};
    case kCallKind:
      return {F{"HOST", 'C', 10, 0},     F{"SESS_VER", 'C', 2, 0}, F{"ORIGINATE", 'N', 6, 0}, F{"ANSWER", 'N', 6, 0},
              F{"TOT_DURAT", 'N', 9, 0}, F{"IN_DURAT", 'N', 8, 0}, F{"OUT_DURAT", 'N', 8, 0}, F{"CON_TYPE", 'C', 2, 0},
              F{"RES0", 'N', 6, 0},      F{"RES1", 'N', 6, 0},     F{"RES2", 'N', 6, 0},      F{"RES127", 'N', 6, 0},
              F{"RES255", 'N', 6, 0},    F{"SPEED", 'C', 5, 0}};
    case kTransKind:
      return {F{"HOST", 'C', 10, 0},    F{"DURATION", 'N', 9, 0}, F{"INBOUND", 'N', 6, 0},
              F{"OUTBOUND", 'N', 6, 0}, F{"BYTES", 'N', 12, 0},   F{"ATTACH", 'N', 8, 0},
              F{"RES0", 'N', 6, 0},     F{"RES1", 'N', 6, 0},     F{"RES255", 'N', 6, 0}};
    case kRouteKind:
      return {F{"USER", 'C', 8, 0},     F{"WORKGROUP", 'C', 18, 0}, F{"SENT", 'C', 6, 0},
              F{"RECEIVED", 'C', 6, 0}, F{"TOTALMSG", 'C', 9, 0},   F{"UN_DELIV", 'C', 4, 0}};
    case kHubsKind:
      return {F{"HOST", 'C', 10, 0}, F{"SERIAL_NO", 'C', 12, 0}, F{"MSG_SENT", 'N', 6, 0}, F{"MSG_REC", 'N', 6, 0}};
    case kMsgTotKind: {
      std::vector<F> fields;
      for (const char* name :
           {"ALL", "RECEIVED", "SENT", "INTERNAL", "HVIA", "BYTES_REC", "ATTACH", "UNREACH", "NO_RIGHTS", "UNDELIV"})
        fields.push_back(F{name, 'N', 9, 0});
      return fields;
    }
    default:
      return {};
  }
}

// Creates the table afresh unless the run consolidates and its .DBF exists.
// True when it was created in this run.
bool CreateOrKeep(const std::string& name, int kind, bool append_mode, kit::KitErrors& errors) {
  if (append_mode && platform::TakeKeptFile(name + ".DBF")) return false;
  CreateWorkTable(name, kind, errors);
  return true;
}

// The open sequence: create or keep, bind and open, build each index, attach them.
bool OpenWorkTable(kit::Table& table, const std::string& name, int kind, bool append_mode, kit::KitErrors& errors) {
  bool created = CreateOrKeep(name, kind, append_mode, errors);
  table.Init(name);
  table.Open();
  switch (kind) {
    case kSessionKind:
      table.IndexOn("SESSION", "ID");
      break;
    case kCallKind:
      table.IndexOn("CALL", "HOST");
      break;
    case kTransKind:
      table.IndexOn("TRANS", "HOST");
      break;
    case kHubsKind:
      table.IndexOn("HUBS", "HOST");
      break;
    case kRouteKind:
      table.IndexOn("ROUTE", "WORKGROUP");
      table.IndexOn("RTOTAL", "TOTALMSG");
      break;
    default:
      return created;
  }
  table.IndexUse(kind == kRouteKind ? "ROUTE, RTOTAL" : name);
  return created;
}

}  // namespace

void CreateWorkTable(const std::string& name, int kind, kit::KitErrors& errors) {
  std::vector<kit::FieldSpec> fields;
  for (const kit::FieldSpec& field : Schema(kind)) {
    if (fields.size() >= kMaxFields) break;  // a field list holds at most 128 fields
    fields.push_back(field);
  }
  kit::CreateTable(name, fields, errors);
}

void OpenCallTables(WorkTables& tables, bool append_mode) {
  OpenWorkTable(tables.HUBS, "HUBS", kHubsKind, append_mode, tables.errors);
  OpenWorkTable(tables.SESSION, "SESSION", kSessionKind, append_mode, tables.errors);
  tables.session_rows.Watch(tables.SESSION);
  OpenWorkTable(tables.CALL, "CALL", kCallKind, append_mode, tables.errors);
}

bool OpenLogTables(WorkTables& tables, bool append_mode) {
  OpenWorkTable(tables.ROUTE, "ROUTE", kRouteKind, append_mode, tables.errors);
  bool created = OpenWorkTable(tables.MSGTOT, "MSGTOT", kMsgTotKind, append_mode, tables.errors);
  // A kept MSGTOT without its record (a run that ended early) is as good as new.
  return created || tables.MSGTOT.RecordCount() == 0;
}

void OpenTransferTable(WorkTables& tables, bool append_mode) {
  OpenWorkTable(tables.TRANS, "TRANS", kTransKind, append_mode, tables.errors);
}

void CloseWorkTable(kit::Table& table) {
  if (!table.Close()) IoFailure(errno, table.name() + ".DBF");
}

}  // namespace veskor
