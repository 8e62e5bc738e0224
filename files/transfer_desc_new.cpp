// Transfer descriptors that live as long as the program: taken from the
// variable block and never freed on their own. Kept apart so that only
// programs that make such descriptors need the variable block.
#include "files/transfer.h"
#include "strings/string_store.h"

TransferDesc* transfer_desc_new(uint32_t address_low, uint32_t address_high, int32_t length)
{
    auto* descriptor = static_cast<TransferDesc*>(var_alloc(sizeof(TransferDesc)));
    return transfer_desc_fill(address_low, address_high, length, descriptor);
}
