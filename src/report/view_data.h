// What the reports to look at show beside the report lines: figures of the work
// tables as plain data (gathered by the run while the tables are open, since this
// layer sees no tables) and the traffic per day and hour. Texts are code page 437
// as the tables hold them, without their trailing blanks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/day_traffic.h"

namespace veskor {

struct HostCalls {  // a CALL row
  std::string host;
  int64_t ok = 0, failed = 0, partial = 0, fatal = 0, unknown = 0;  // RES0, RES2, RES1, RES127, RES255
  int64_t calls = 0;                                                // ORIGINATE + ANSWER
  int64_t connect = 0;                                              // TOT_DURAT, seconds
};

struct HostMessages {  // a HUBS row
  std::string host;
  int64_t sent = 0, received = 0;
};

struct HostTransfers {  // a TRANS row
  std::string host;
  int64_t inbound = 0, outbound = 0, bytes = 0;
};

struct UserMessages {  // a ROUTE row of TOP 20 USERS
  std::string user;
  int64_t total = 0, sent = 0, received = 0;
};

struct ViewData {
  std::vector<HostCalls> calls;
  std::vector<HostMessages> messages;
  std::vector<HostTransfers> transfers;
  std::vector<UserMessages> top_users;  // in the order of the report
  int64_t messages_counted = 0;         // ALL of the message totals
  DayTraffic traffic;                   // with the kept days under APPEND
};

}  // namespace veskor
