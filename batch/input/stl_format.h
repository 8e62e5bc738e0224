// The binary STL file's layout: an 80-byte header, a 32-bit triangle count,
// then one 50-byte record a triangle.
#pragma once

#include <cstddef>

// Bytes of one binary STL record: normal, three corners, attribute word.
constexpr size_t stl_record_size = 50;
constexpr size_t stl_head_size = 84;   // 80 header bytes and the count
