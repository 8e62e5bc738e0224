// Test support: writes a capture as a PNG file (uncompressed deflate blocks,
// so no compression library is needed). Header-only.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <string>

#include "support/window_process.h"

namespace test_support {

namespace png_detail {

// Returns the running CRC register without the closing inversion, so a result can be passed back
// in as crc to go on over more bytes; chunk() does the final XOR.
inline uint32_t crc32(const std::string& bytes, uint32_t crc = 0xFFFFFFFFu)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    for (unsigned char b : bytes)
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc;
}

inline void put_u32(std::string& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// Reads exactly four characters from type. The checksum covers type and data but not the length in
// front of them, which is why those two are joined before the CRC is taken.
inline void chunk(std::string& out, const char* type, const std::string& data)
{
    put_u32(out, static_cast<uint32_t>(data.size()));
    std::string typed = std::string(type, 4) + data;
    out += typed;
    put_u32(out, crc32(typed) ^ 0xFFFFFFFFu);
}

// A zlib stream of stored (uncompressed) blocks.
inline std::string zlib_stored(const std::string& raw)
{
    std::string out = "\x78\x01";
    size_t at = 0;
    // Runs at least once, so empty input still gets its final block. A block's length field has 16
    // bits: 100000 bytes become a block of 65535 and one of 34465, and the second carries the last
    // flag.
    do {
        size_t n = std::min<size_t>(65535, raw.size() - at);
        bool last = at + n == raw.size();
        out.push_back(last ? 1 : 0);
        // Length and then its complement go low byte first, the opposite of put_u32.
        out.push_back(static_cast<char>(n & 0xFF));
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(~n & 0xFF));
        out.push_back(static_cast<char>((~n >> 8) & 0xFF));
        out.append(raw, at, n);
        at += n;
    } while (at < raw.size());
    // Adler-32 of the raw bytes alone, without the block headers.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put_u32(out, b << 16 | a);
    return out;
}

}   // namespace png_detail

inline bool write_png(const std::string& path, const Capture& capture)
{
    using namespace png_detail;
    std::string raw;
    // One filter byte and three colour bytes a pixel: a row 640 pixels wide takes 1921 bytes.
    raw.reserve(static_cast<size_t>(capture.height) * (capture.width * 3 + 1));
    for (int y = 0; y < capture.height; ++y) {
        raw.push_back(0);   // no filter
        for (int x = 0; x < capture.width; ++x) {
            uint32_t rgb = capture.at(x, y);
            raw.push_back(static_cast<char>(rgb >> 16));
            raw.push_back(static_cast<char>(rgb >> 8));
            raw.push_back(static_cast<char>(rgb));
        }
    }
    std::string header;
    put_u32(header, static_cast<uint32_t>(capture.width));
    put_u32(header, static_cast<uint32_t>(capture.height));
    // The length is given because the literal holds zero bytes, at which a plain C string would
    // end.
    header += std::string("\x08\x02\x00\x00\x00", 5);   // 8-bit RGB
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlib_stored(raw));
    chunk(png, "IEND", "");
    std::ofstream out(path, std::ios::binary);
    out << png;
    return static_cast<bool>(out);
}

}   // namespace test_support
