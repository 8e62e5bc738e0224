// Meshes for the tests of colours and normals: indexed meshes (a cube of
// two triangles a face, a sphere subdivided from an octahedron, a hinge of
// two facets at a given angle) wound outward with their facet normals, and
// binary STL files coloured in either convention of the attribute word.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "support/conversion.h"

namespace batch_test {

using Point = std::array<float, 3>;

// Points and three point numbers a triangle, counter-clockwise seen from
// outside.
struct IndexedMesh {
    std::vector<Point> points;
    std::vector<std::array<uint32_t, 3>> triangles;

    // The corners as a merging writer numbers them: each point by its first
    // appearance, three a triangle.
    std::vector<uint32_t> corner_vertices() const
    {
        std::vector<uint32_t> number(points.size(), UINT32_MAX);
        std::vector<uint32_t> corners;
        uint32_t next = 0;
        for (const auto& t : triangles) {
            for (uint32_t p : t) {
                if (number[p] == UINT32_MAX)
                    number[p] = next++;
                corners.push_back(number[p]);
            }
        }
        return corners;
    }
    uint32_t vertex_count() const { return static_cast<uint32_t>(points.size()); }

    // As STL triangles with their true normals (zero for a facet without
    // area), or with zero ones for the right-hand rule to find.
    std::vector<test_support::Triangle> stl_triangles(bool stored_normals = true) const
    {
        std::vector<test_support::Triangle> out;
        for (const auto& t : triangles) {
            test_support::Triangle triangle;
            triangle.corners = {points[t[0]], points[t[1]], points[t[2]]};
            if (stored_normals)
                triangle.normal = true_normal(triangle.corners);
            out.push_back(triangle);
        }
        return out;
    }

    static Point true_normal(const std::array<Point, 3>& c)
    {
        double u[3], v[3];
        for (int a = 0; a < 3; ++a) {
            u[a] = double{c[1][a]} - c[0][a];
            v[a] = double{c[2][a]} - c[0][a];
        }
        double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length == 0)   // no area: no normal
            return {0, 0, 0};
        return {static_cast<float>(n[0] / length), static_cast<float>(n[1] / length),
                static_cast<float>(n[2] / length)};
    }
};

// The unit cube from 0 to 1, two triangles a face; the first face's
// triangles are 0-2-1 and 0-3-2 (a diagonal through corners 0 and 2).
inline IndexedMesh unit_cube()
{
    IndexedMesh mesh;
    mesh.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    mesh.triangles = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                      {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    return mesh;
}

// A sphere of radius radius about centre: an octahedron whose faces are
// split into four, levels times, each new point pushed out onto the sphere
// (8 * 4^levels triangles). A point shared by several triangles has the
// same bits in all of them.
inline IndexedMesh sphere(int levels, float radius = 1, Point centre = {0, 0, 0})
{
    std::vector<std::array<double, 3>> unit = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<std::array<uint32_t, 3>> faces = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                                  {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    for (int level = 0; level < levels; ++level) {
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> middles;
        auto middle = [&](uint32_t a, uint32_t b) {
            auto key = std::minmax(a, b);
            auto found = middles.find(key);
            if (found != middles.end())
                return found->second;
            std::array<double, 3> m;
            for (int k = 0; k < 3; ++k)
                m[k] = unit[a][k] + unit[b][k];
            double length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
            for (double& x : m)
                x /= length;
            unit.push_back(m);
            return middles[key] = static_cast<uint32_t>(unit.size() - 1);
        };
        std::vector<std::array<uint32_t, 3>> split;
        for (const auto& f : faces) {
            uint32_t ab = middle(f[0], f[1]), bc = middle(f[1], f[2]), ca = middle(f[2], f[0]);
            split.push_back({f[0], ab, ca});
            split.push_back({ab, f[1], bc});
            split.push_back({ca, bc, f[2]});
            split.push_back({ab, bc, ca});
        }
        faces = split;
    }
    IndexedMesh mesh;
    for (const auto& u : unit)
        mesh.points.push_back({static_cast<float>(centre[0] + radius * u[0]),
                               static_cast<float>(centre[1] + radius * u[1]),
                               static_cast<float>(centre[2] + radius * u[2])});
    mesh.triangles = faces;
    return mesh;
}

// Two triangles sharing the edge from (0,0,0) to (1,0,0), one in the plane
// z = 0 and one turned up about that edge so that their normals differ by
// degrees.
inline IndexedMesh hinge(double degrees)
{
    double turn = degrees * std::numbers::pi / 180;
    IndexedMesh mesh;
    mesh.points = {{0, 0, 0},
                   {1, 0, 0},
                   {0.5f, -1, 0},
                   {0.5f, static_cast<float>(std::cos(turn)), static_cast<float>(std::sin(turn))}};
    mesh.triangles = {{0, 2, 1}, {0, 1, 3}};
    return mesh;
}

// ---- coloured STL files ---------------------------------------------------------

// A colour of three 5-bit channels.
struct Colour15 {
    unsigned red, green, blue;
};

// The attribute word of a facet with a colour of its own: bit 15 set, red
// in the high bits (the convention without a part colour).
constexpr uint16_t valid_bit_word(Colour15 c)
{
    return static_cast<uint16_t>(0x8000 | c.red << 10 | c.green << 5 | c.blue);
}
// The same under a header's "COLOR=": bit 15 clear, red in the low bits.
constexpr uint16_t header_default_word(Colour15 c)
{
    return static_cast<uint16_t>(c.red | c.green << 5 | c.blue << 10);
}
// Under a header's "COLOR=": the facet takes the part's colour.
constexpr uint16_t part_colour_word = 0x8000;

// An 80-byte header: text, then "COLOR=" and RGBA, then where given
// ",MATERIAL=" and three RGBA colours (diffuse, specular, ambient).
inline std::string colour_header(std::array<uint8_t, 4> colour,
                                 const std::vector<std::array<uint8_t, 4>>& material = {}, const std::string& text = "")
{
    std::string header = text + "COLOR=" + std::string(colour.begin(), colour.end());
    if (!material.empty()) {
        header += ",MATERIAL=";
        for (const auto& c : material)
            header += std::string(c.begin(), c.end());
    }
    header.resize(80, ' ');
    return header;
}

// A binary STL file of triangles with each record's attribute word, under
// header (80 bytes; shorter ones are filled with zeros).
inline std::string coloured_stl(const std::vector<test_support::Triangle>& triangles,
                                const std::vector<uint16_t>& attributes, const std::string& header = "coloured")
{
    std::string bytes = test_support::stl_bytes(triangles, static_cast<int32_t>(triangles.size()), header);
    for (size_t i = 0; i < triangles.size() && i < attributes.size(); ++i) {
        size_t at = 84 + 50 * i + 48;
        bytes[at] = static_cast<char>(attributes[i] & 0xFF);
        bytes[at + 1] = static_cast<char>(attributes[i] >> 8);
    }
    return bytes;
}

}   // namespace batch_test
