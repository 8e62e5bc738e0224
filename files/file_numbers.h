// Program file numbers: the table from numbers to open files, the open
// statement with its modes, access and lock codes, close, the next free
// number and the delete-file statement. Failures become runtime errors.
#pragma once

#include <cstdint>

#include "files/os_file.h"
#include "strings/string_store.h"

// -2 below 1, 0 free, 1 in use; naming a number beyond the table grows it.
int32_t file_number_state(int32_t number);
void file_number_bind(int32_t number, int32_t os_index);
// Marks a number free again (after the close of its file released the record).
void file_number_unbind(int32_t number);
// The OS record index bound to a number in use, or -1.
int32_t file_number_record(int32_t number);
int32_t file_next_free();
// The size of the file-number table.
int32_t file_number_table_size();

// mode: 0/1 random, 2 binary, 3 input, 4 output, 5 append; access: 0 none,
// 1 read/write, 2 read, 3 write; lock: 0 none, 1 shared, 2 read/write locked,
// 3 read locked, 4 write locked. options: an open that must find the file
// (53 "File not found" for a missing one, which is not created) or must not
// be a file open under another number (55 "File already open", the file
// untouched), whatever the mode.
void file_open(const StringDesc* name, int32_t mode, int32_t access, int32_t lock, int32_t number,
               int64_t record_length, bool record_length_given, OpenOptions options = {});
// one_file set: close that number; clear: close every open number.
void file_close(int32_t number, bool one_file);
void file_delete(const StringDesc* pattern);

// Closes everything and empties the number table (tests only).
void file_numbers_reset();
