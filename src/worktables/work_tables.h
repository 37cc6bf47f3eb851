// The six work tables of a run, their schemas and their open and close steps.
// A table is created afresh unless the run consolidates (APPEND) and its .DBF
// exists; every index is rebuilt from the records on every run.
#pragma once

#include <string>

#include "worktables/session_rows.h"
#include "worktables/table_kit.h"

namespace veskor {

enum WorkTableKind { kSessionKind = 0, kCallKind = 1, kTransKind = 2, kRouteKind = 3, kHubsKind = 4, kMsgTotKind = 5 };

// One table object per work table for the whole run.
struct WorkTables {
  explicit WorkTables(kit::KitErrors& errors)
      : SESSION(errors), CALL(errors), TRANS(errors), ROUTE(errors), HUBS(errors), MSGTOT(errors), errors(errors) {}
  kit::Table SESSION, CALL, TRANS, ROUTE, HUBS, MSGTOT;
  kit::KitErrors& errors;
  // The SESSION rows stored since OpenCallTables opened it, as far as memory keeps them.
  SessionRows session_rows;
};

// Builds the schema of `kind` and creates `name` + ".DBF".
void CreateWorkTable(const std::string& name, int kind, kit::KitErrors& errors);

void OpenCallTables(WorkTables& tables, bool append_mode);     // HUBS, SESSION, CALL
bool OpenLogTables(WorkTables& tables, bool append_mode);      // ROUTE, MSGTOT; returns MsgTotNew
void OpenTransferTable(WorkTables& tables, bool append_mode);  // TRANS

// CloseTable; a work file that cannot be closed ends the run (I/O failure report).
void CloseWorkTable(kit::Table& table);

}  // namespace veskor
