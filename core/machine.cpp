// The machine statements over the host layer.
#include "core/machine.h"

#include "platform/fpu.h"
#include "platform/host_name.h"
#include "platform/system.h"

void machine_precision_extended()
{
    fpu_set_extended_precision();
}

void machine_sleep(int ms)
{
    sleep_ms(ms);
}

bool machine_folder_change(const char* program_name)
{
    return change_directory(host_name_from_program(program_name).c_str());
}
