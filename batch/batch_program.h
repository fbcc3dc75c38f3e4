#pragma once
// The batch program from its command line to its exit status.

#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_services.h"

namespace batch {

// `arguments` from argv[1] on. Returns 0 when every file was done, 1 when
// some failed (or were stopped), 2 for a usage error.
int runBatch(const std::vector<std::string>& arguments, BatchServices& services, std::string_view version);

}  // namespace batch
