// The transfer record phase: ties every transfer line to a SESSION row by its
// session ID and counts it in TRANS under that row's host.
#pragma once

#include <string_view>

namespace veskor {

struct Run;

void ReadTransferFile(Run& run);

}  // namespace veskor
