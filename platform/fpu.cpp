// x87 precision control.
#include "platform/fpu.h"

#if defined(__x86_64__) || defined(__i386__)

// Changes only the precision bits of the x87 control word, so rounding mode and exception masks
// stay as the thread had them.
void fpu_set_extended_precision()
{
    unsigned short control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    control = static_cast<unsigned short>((control & ~0x0300u) | 0x0300u);   // precision field: 64-bit mantissa
    __asm__ volatile("fldcw %0" : : "m"(control));
}

#else

void fpu_set_extended_precision() {}

#endif
