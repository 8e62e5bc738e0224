// Standard descriptors and the file size signal at start-up.
#include "batch/process.h"

#include "batch/system_calls.h"
#include "platform/held_folder.h"

namespace {

// Start-up notes which standard descriptors are closed before it fills them, so later queries
// still see the original state.
bool closed_at_start[3] = {false, false, false};

}   // namespace

bool process_standard_closed(int descriptor)
{
    // The range test comes first: -1 or 3 gives false without indexing the array.
    return descriptor >= 0 && descriptor <= 2 && closed_at_start[descriptor];
}

bool process_start()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor)
        closed_at_start[descriptor] = !host_descriptor_open(descriptor);
    if (!open_standard_descriptors())
        return false;
    ignore_file_size_signal();
    return true;
}
