// Placeholder until the conversion lands: a few numbered statements.
#include "converter/converter.h"

#include "frame/errors.h"
#include "frame/program_end.h"

void chain_restore() {}

void converter_main()
{
    for (uint32_t line = 3; line <= 7; ++line)
        if (attention_flag)
            StatementGuard(line);
    program_end();
}
