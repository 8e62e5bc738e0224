// Placeholder program end until the console lands: waits for the stop request.
#include "frame/program_end.h"

#include "frame/errors.h"

void program_end()
{
    fatal_stop();
}
