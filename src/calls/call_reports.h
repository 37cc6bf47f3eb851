// The two call reports, read from CALL: CALL RECORD LOG and HOST CALL STATS.
#pragma once

#include <string>
#include <string_view>

namespace veskor {

struct Run;

void CallRecordLog(Run& run);
void HostCallStats(Run& run);
std::string ConnectionName(std::string_view con_type);

}  // namespace veskor
