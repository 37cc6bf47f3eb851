// The transfer record phase: ties every transfer line to a SESSION row by its
// session ID and counts it in TRANS under that row's host. A SESSION row serves one
// lookup only (it is marked used), and consecutive lines with one ID share a lookup.
#pragma once

#include <string_view>

namespace veskor {

struct Run;

// The whole phase: reads the header of the transfer record file (a missing file or
// an invalid header aborts the run), opens TRANS and counts every transfer line.
// SESSION must be open; TRANS and SESSION stay open for the transfer report.
void ReadTransferFile(Run& run);

// Takes the first SESSION row with `id` (blank-padded or cut to the 16 characters of
// the key) that is not yet used and whose DATE lies in StartDay..EndDay, marks it
// used (VALID "*") and leaves it the current row: true. Unused rows with the ID whose
// date lies outside the window are marked used on the way. False when no such row.
bool FindSession(Run& run, std::string_view id);

}  // namespace veskor
