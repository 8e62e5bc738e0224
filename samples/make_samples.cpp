// Sample meshes for a first conversion: a unit cube and a torus as binary STL
// files, and a square pyramid as an ASCII STL file, written into the folder
// named on the command line (the build folder, where the window looks names up).
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Point = std::array<float, 3>;
using Triangle = std::array<Point, 3>;

// The outward unit normal of a triangle whose corners run counter-clockwise.
Point normal_of(const Triangle& t)
{
    std::array<double, 3> u{}, v{};
    for (size_t a = 0; a < 3; ++a) {
        u[a] = double(t[1][a]) - t[0][a];
        v[a] = double(t[2][a]) - t[0][a];
    }
    std::array<double, 3> n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length == 0)
        return {0, 0, 0};
    // Adding zero turns a negative zero into a plain one.
    return {float(n[0] / length) + 0.0f, float(n[1] / length) + 0.0f, float(n[2] / length) + 0.0f};
}

// Two triangles for the quadrangle a, b, c, d (counter-clockwise seen from outside).
void add_quad(std::vector<Triangle>& mesh, Point a, Point b, Point c, Point d)
{
    mesh.push_back({a, b, c});
    mesh.push_back({a, c, d});
}

std::vector<Triangle> cube()
{
    std::vector<Triangle> mesh;
    auto p = [](float x, float y, float z) { return Point{x, y, z}; };
    add_quad(mesh, p(0, 0, 0), p(0, 1, 0), p(1, 1, 0), p(1, 0, 0));   // bottom
    add_quad(mesh, p(0, 0, 1), p(1, 0, 1), p(1, 1, 1), p(0, 1, 1));   // top
    add_quad(mesh, p(0, 0, 0), p(1, 0, 0), p(1, 0, 1), p(0, 0, 1));   // front
    add_quad(mesh, p(0, 1, 0), p(0, 1, 1), p(1, 1, 1), p(1, 1, 0));   // back
    add_quad(mesh, p(0, 0, 0), p(0, 0, 1), p(0, 1, 1), p(0, 1, 0));   // left
    add_quad(mesh, p(1, 0, 0), p(1, 1, 0), p(1, 1, 1), p(1, 0, 1));   // right
    return mesh;
}

// A closed torus around the z axis: 32 steps around the axis, 16 around the tube.
std::vector<Triangle> torus()
{
    constexpr int around = 32;
    constexpr int tube = 16;
    constexpr double major = 2.0;
    constexpr double minor = 0.5;
    auto point = [](int i, int j) {
        double u = 2 * std::numbers::pi * (i % around) / around;
        double v = 2 * std::numbers::pi * (j % tube) / tube;
        double ring = major + minor * std::cos(v);
        return Point{float(ring * std::cos(u)), float(ring * std::sin(u)), float(minor * std::sin(v))};
    };
    std::vector<Triangle> mesh;
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < tube; ++j)
            add_quad(mesh, point(i, j), point(i + 1, j), point(i + 1, j + 1), point(i, j + 1));
    return mesh;
}

std::vector<Triangle> pyramid()
{
    std::vector<Triangle> mesh;
    Point apex{1, 1, 1.5f};
    std::array<Point, 4> base = {Point{0, 0, 0}, Point{2, 0, 0}, Point{2, 2, 0}, Point{0, 2, 0}};
    for (size_t k = 0; k < 4; ++k)
        mesh.push_back({base[k], base[(k + 1) % 4], apex});
    add_quad(mesh, base[0], base[3], base[2], base[1]);   // the floor, facing down
    return mesh;
}

void put_u32(std::string& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += char((value >> shift) & 0xFF);
}

// The binary form: an 80-byte header, the count, 50 bytes a triangle (little-endian).
std::string binary_stl(const std::vector<Triangle>& mesh, const std::string& title)
{
    std::string out = title;
    out.resize(80, ' ');
    put_u32(out, uint32_t(mesh.size()));
    for (const Triangle& t : mesh) {
        Point n = normal_of(t);
        for (float value : n)
            put_u32(out, std::bit_cast<uint32_t>(value));
        for (const Point& corner : t)
            for (float value : corner)
                put_u32(out, std::bit_cast<uint32_t>(value));
        out += std::string(2, '\0');   // the attribute field
    }
    return out;
}

std::string ascii_stl(const std::vector<Triangle>& mesh, const std::string& name)
{
    std::string out = "solid " + name + "\n";
    char line[160];
    for (const Triangle& t : mesh) {
        Point n = normal_of(t);
        std::snprintf(line, sizeof line, "  facet normal %g %g %g\n    outer loop\n", n[0], n[1], n[2]);
        out += line;
        for (const Point& c : t) {
            std::snprintf(line, sizeof line, "      vertex %g %g %g\n", c[0], c[1], c[2]);
            out += line;
        }
        out += "    endloop\n  endfacet\n";
    }
    return out + "endsolid " + name + "\n";
}

bool write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "stl2nff_samples: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Usage: stl2nff_samples FOLDER\n");
        return 2;
    }
    std::string folder = std::string(argv[1]) + "/";
    bool written = write_file(folder + "CUBE.STL", binary_stl(cube(), "stl2nff sample: a unit cube")) &&
                   write_file(folder + "TORUS.STL", binary_stl(torus(), "stl2nff sample: a torus")) &&
                   write_file(folder + "ASCII.STL", ascii_stl(pyramid(), "pyramid"));
    return written ? 0 : 1;
}
