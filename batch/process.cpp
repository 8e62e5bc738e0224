// Standard descriptors and the file size signal at start-up.
#include "batch/process.h"

#include "batch/system_calls.h"

bool process_start()
{
    if (!open_standard_descriptors())
        return false;
    ignore_file_size_signal();
    return true;
}
