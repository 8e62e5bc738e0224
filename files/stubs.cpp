// Placeholders until the file statements land.
#include "files/file_numbers.h"
#include "files/text_output.h"

void file_close(int32_t, bool) {}
void text_output_init() {}
