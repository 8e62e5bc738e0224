// Normals: a facet's from the file or by the right-hand rule, the angles at
// its corners; smooth vertex normals weighted by angle (a sphere's point
// outward, a cube's corners on the diagonal); smoothing groups by a crease
// angle (a cube keeps its faces, a hinge splits by its angle, facets
// without area or without a shared edge join no group, copies of a facet
// and fans about one edge by the thousand, random meshes against a search
// of every pair).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <set>

#include "batch/writing/normals.h"
#include "mesh_fixtures.h"

namespace {

using namespace batch_test;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

double degrees_between(const NormalVector& n, const std::array<double, 3>& m)
{
    double d = 0, ln = 0, lm = 0;
    for (int a = 0; a < 3; ++a) {
        d += n[a] * m[a];
        ln += double{n[a]} * n[a];
        lm += m[a] * m[a];
    }
    return std::acos(std::clamp(d / std::sqrt(ln * lm), -1.0, 1.0)) * 180 / std::numbers::pi;
}

double length(const NormalVector& n)
{
    return std::sqrt(double{n[0]} * n[0] + double{n[1]} * n[1] + double{n[2]} * n[2]);
}

std::vector<FacetShape> shapes(const IndexedMesh& mesh)
{
    std::vector<FacetShape> out;
    for (const auto& t : mesh.stl_triangles()) {
        float corners[9];
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a)
                corners[3 * k + a] = t.corners[k][a];
        out.push_back(normals_facet_shape(t.normal.data(), corners));
    }
    return out;
}

// A mesh's smooth normals, with a crease angle when crease >= 0.
struct Smoothed {
    std::vector<uint32_t> corners;
    std::vector<FacetShape> facets;
    SmoothNormals normals;

    Smoothed(const IndexedMesh& mesh, double crease = -1)
        : corners(mesh.corner_vertices()), facets(shapes(mesh)),
          normals(corners.data(), mesh.triangles.size(), mesh.vertex_count(), facets.data())
    {
        if (crease >= 0)
            normals.set_crease(crease);
        normals.smooth();
    }
};

TEST(batch_normals, facet_normal_from_the_file_or_by_the_right_hand_rule)
{
    const float right[9] = {0, 0, 0, 2, 0, 0, 0, 3, 0};    // counter-clockwise about +z
    const float turned[9] = {0, 0, 0, 0, 3, 0, 2, 0, 0};   // the same, clockwise
    const float line[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};     // no area
    const float point[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
    const float not_finite[9] = {0, 0, 0, nan, 0, 0, 0, 1, 0};
    const float too_far[9] = {0, 0, 0, inf, 0, 0, 0, 1, 0};
    const float tiny[9] = {0, 0, 0, 1e-30f, 0, 0, 0, 1e-30f, 0};   // its cross product underflows in float
    const float slanted = 0.6f, upright = 0.8f;
    const float within = std::sin(0.99f * std::numbers::pi_v<float> / 180), close = std::sqrt(1 - within * within);
    const float short_by = 0.99996f;   // a square 8e-5 short of 1
    const float past = std::sin(1.01f * std::numbers::pi_v<float> / 180), far = std::sqrt(1 - past * past);
    struct Case {
        const char* what;
        NormalVector stored;
        const float* corners;
        NormalVector normal;
    };
    // clang-format off
    const Case cases[] = {
        {"unit, kept",                 {0, 0, 1},              right,      {0, 0, 1}},
        {"unit against the winding",   {0, 0, -1},             right,      {0, 0, 1}},
        {"unit, clockwise",            {0, 0, 1},              turned,     {0, 0, -1}},
        {"unit, not along the facet",  {slanted, 0, upright},  right,      {0, 0, 1}},
        {"unit, in the facet's plane", {1, 0, 0},              right,      {0, 0, 1}},
        {"unit, within a degree",      {within, 0, close},     right,      {within, 0, close}},
        {"unit, past a degree",        {past, 0, far},         right,      {0, 0, 1}},
        {"short, within a degree",     {short_by * within, 0, short_by * close}, right,
                                                                           {short_by * within, 0, short_by * close}},
        {"zero",                       {0, 0, 0},              right,      {0, 0, 1}},
        {"zero, clockwise",            {0, 0, 0},              turned,     {0, 0, -1}},
        {"too long",                   {0, 0, 2},              right,      {0, 0, 1}},
        {"too short",                  {0, 0, 0.99f},          right,      {0, 0, 1}},
        {"NaN",                        {nan, 0, 1},            right,      {0, 0, 1}},
        {"infinite",                   {inf, 0, 0},            right,      {0, 0, 1}},
        {"zero, no area",              {0, 0, 0},              line,       {0, 0, 0}},
        {"zero, one point",            {0, 0, 0},              point,      {0, 0, 0}},
        {"zero, a NaN corner",         {0, 0, 0},              not_finite, {0, 0, 0}},
        {"zero, an infinite corner",   {0, 0, 0},              too_far,    {0, 0, 0}},
        {"zero, a tiny facet",         {0, 0, 0},              tiny,       {0, 0, 1}},
        {"unit, no area",              {1, 0, 0},              point,      {1, 0, 0}},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(normals_facet_normal(c.stored.data(), c.corners), c.normal) << c.what;

    // Within the tolerance a stored normal is kept bit for bit, along the
    // winding or within a degree of it (its length taken into account).
    for (NormalVector nearly : {NormalVector{0.57735f, 0.57735f, 0.57735f}, NormalVector{0.01f, 0.01f, 0.9999f}}) {
        const float skew[9] = {0, 0, 0, 1, -1, 0, 0, 1, -1};   // wound about (1, 1, 1)
        EXPECT_EQ(normals_facet_normal(nearly.data(), nearly[0] > 0.5f ? skew : right), nearly) << nearly[2];
    }
    // A 50-byte record: its normal, then its corners.
    std::string record =
        coloured_stl({test_support::Triangle{{0, 0, 0}, {{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}}}}, {}).substr(84, 50);
    EXPECT_EQ(normals_record_normal(record.data()), (NormalVector{1, 0, 0}));
}

TEST(batch_normals, angles_at_the_corners)
{
    const float zero[3] = {0, 0, 0};
    const float right[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    FacetShape shape = normals_facet_shape(zero, right);
    EXPECT_FLOAT_EQ(shape.angle[0], std::numbers::pi_v<float> / 2);
    EXPECT_FLOAT_EQ(shape.angle[1], std::numbers::pi_v<float> / 4);
    EXPECT_FLOAT_EQ(shape.angle[2], std::numbers::pi_v<float> / 4);
    // A sliver's angles still add up to a half turn, its tiny one not lost.
    const float sliver[9] = {0, 0, 0, 1000, 0, 0, 0, 0.001f, 0};
    shape = normals_facet_shape(zero, sliver);
    EXPECT_NEAR(shape.angle[0] + shape.angle[1] + shape.angle[2], std::numbers::pi, 1e-6);
    EXPECT_NEAR(shape.angle[1], 1e-6, 1e-9);
    // No angle where a corner repeats or is not a number.
    const float repeated[9] = {0, 0, 0, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(normals_facet_shape(zero, repeated).angle[0], 0);
    const float not_finite[9] = {nan, 0, 0, 1, 0, 0, 0, 1, 0};
    shape = normals_facet_shape(zero, not_finite);
    for (float angle : shape.angle)
        EXPECT_EQ(angle, 0);
}

TEST(batch_normals, smooth_sphere_points_outward)
{
    // Neighbouring facets of this sphere are about 5.6 degrees apart, and its
    // facets are of uneven shapes: weighted by angle every normal is within
    // 0.6 degrees of the true one; an average not so weighted strays past 0.9,
    // one weighted by area past 1.3.
    for (float radius : {1.0f, 1000.0f}) {
        IndexedMesh mesh = sphere(4, radius, {10, -20, 30});
        Smoothed smoothed(mesh);
        ASSERT_EQ(smoothed.normals.vertex_count(), mesh.points.size());
        std::vector<uint32_t> first_corner_point(mesh.points.size());
        std::vector<uint32_t> corners = mesh.corner_vertices();
        for (size_t c = 0; c < corners.size(); ++c)
            first_corner_point[corners[c]] = mesh.triangles[c / 3][c % 3];
        for (uint32_t v = 0; v < smoothed.normals.vertex_count(); ++v) {
            const Point& p = mesh.points[first_corner_point[v]];
            std::array<double, 3> outward = {p[0] - 10.0, p[1] + 20.0, p[2] - 30.0};
            const NormalVector& n = smoothed.normals.normal(v);
            EXPECT_NEAR(length(n), 1, 1e-6);
            EXPECT_LT(degrees_between(n, outward), 0.75) << "vertex " << v << " radius " << radius;
        }
    }
}

TEST(batch_normals, cube_without_crease_has_eight_diagonal_normals)
{
    // Each corner of the cube meets three faces at a right angle each, whether
    // one of a face's triangles reaches it or both: weighted by angle, every
    // normal lies on the cube's diagonal through that corner.
    IndexedMesh cube = unit_cube();
    Smoothed smoothed(cube);
    ASSERT_EQ(smoothed.normals.vertex_count(), 8u);
    std::vector<uint32_t> corners = cube.corner_vertices();
    for (size_t c = 0; c < corners.size(); ++c) {
        const Point& p = cube.points[cube.triangles[c / 3][c % 3]];
        std::array<double, 3> diagonal = {p[0] - 0.5, p[1] - 0.5, p[2] - 0.5};
        EXPECT_EQ(smoothed.normals.corner_vertex(c), corners[c]);
        EXPECT_LT(degrees_between(smoothed.normals.normal(corners[c]), diagonal), 1e-4) << "corner " << c;
    }
}

TEST(batch_normals, crease_keeps_a_cube_a_cube)
{
    IndexedMesh cube = unit_cube();
    for (double crease : {0.0, 30.0, 89.0}) {
        Smoothed smoothed(cube, crease);
        ASSERT_EQ(smoothed.normals.vertex_count(), 24u) << crease;
        std::vector<test_support::Triangle> facets = cube.stl_triangles();
        std::vector<int> uses(24, 0);
        for (size_t c = 0; c < 36; ++c) {
            uint32_t v = smoothed.normals.corner_vertex(c);
            ASSERT_LT(v, 24u);
            ++uses[v];
            EXPECT_EQ(smoothed.normals.normal(v), facets[c / 3].normal) << "corner " << c;
            // The split vertex is still the corner's point.
            EXPECT_EQ(smoothed.normals.source_vertex(v), smoothed.corners[c]);
        }
        // Numbered in order of first appearance: the first face's four corners first.
        EXPECT_EQ(smoothed.normals.corner_vertex(0), 0u);
        EXPECT_EQ(smoothed.normals.corner_vertex(1), 1u);
        EXPECT_EQ(smoothed.normals.corner_vertex(2), 2u);
        EXPECT_EQ(smoothed.normals.corner_vertex(3), 0u);
        EXPECT_EQ(smoothed.normals.corner_vertex(4), 3u);
        EXPECT_EQ(smoothed.normals.corner_vertex(5), 1u);
        EXPECT_EQ(smoothed.normals.corner_vertex(6), 4u);
        // Each face's corners on the diagonal in both triangles, the others in one.
        std::sort(uses.begin(), uses.end());
        EXPECT_EQ(std::count(uses.begin(), uses.end(), 1), 12);
        EXPECT_EQ(std::count(uses.begin(), uses.end(), 2), 12);
    }
    // A crease past a right angle joins the faces again.
    EXPECT_EQ(Smoothed(cube, 91).normals.vertex_count(), 8u);
}

TEST(batch_normals, hinge_splits_by_its_angle)
{
    struct Case {
        double hinge;
        double crease;
        uint32_t vertices;
    };
    // clang-format off
    const Case cases[] = {
        {0,   0,   4},    // one plane: one group even at no angle
        {60,  0,   6},
        {60,  59,  6},
        {60,  61,  4},
        {60,  180, 4},
        {179, 178, 6},
        {179, 180, 4},
    };
    // clang-format on
    for (const Case& c : cases) {
        Smoothed smoothed(hinge(c.hinge), c.crease);
        EXPECT_EQ(smoothed.normals.vertex_count(), c.vertices) << c.hinge << " at " << c.crease;
        if (c.vertices == 4) {
            // Joined: the shared edge's normals halfway between the facets'.
            double half = c.hinge / 2 * std::numbers::pi / 180;
            EXPECT_LT(degrees_between(smoothed.normals.normal(0), {0, -std::sin(half), std::cos(half)}), 1e-2);
        }
    }
}

TEST(batch_normals, facets_without_area_or_a_shared_edge_join_no_group)
{
    // A sliver of no area along the cube's edge from corner 0 to corner 1,
    // whose corners are the cube's own: it must not join the two faces there.
    IndexedMesh cube = unit_cube();
    cube.points.push_back({0.5f, 0, 0});
    cube.triangles.push_back({0, 1, 8});
    Smoothed creased(cube, 30);
    EXPECT_EQ(creased.normals.vertex_count(), 24u + 3u);
    for (size_t c = 0; c < 36; ++c)
        EXPECT_EQ(creased.normals.normal(creased.normals.corner_vertex(c)), cube.stl_triangles()[c / 3].normal);
    // Without a crease angle it adds nothing to the normals of its corners.
    Smoothed smooth(cube);
    Smoothed plain(unit_cube());
    EXPECT_EQ(smooth.normals.normal(0), plain.normals.normal(0));
    EXPECT_EQ(smooth.normals.normal(smooth.corners[4 * 3 + 1]), plain.normals.normal(plain.corners[4 * 3 + 1]));
    EXPECT_EQ(smooth.normals.normal(smooth.corners.back()), (NormalVector{0, 0, 0}));

    // Two facets of one plane that meet only at a point: one vertex without a
    // crease angle, two with any.
    IndexedMesh bow;
    bow.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}};
    bow.triangles = {{0, 1, 2}, {0, 3, 4}};
    EXPECT_EQ(Smoothed(bow).normals.vertex_count(), 5u);
    EXPECT_EQ(Smoothed(bow, 180).normals.vertex_count(), 6u);
}

// A mesh of count copies of each of triangles, in turn.
IndexedMesh copies_of(const std::vector<Point>& points, const std::vector<std::array<uint32_t, 3>>& triangles,
                      size_t count)
{
    IndexedMesh mesh;
    mesh.points = points;
    for (size_t i = 0; i < count; ++i)
        for (const auto& t : triangles)
            mesh.triangles.push_back(t);
    return mesh;
}

TEST(batch_normals, copies_of_a_facet_are_one_group)
{
    // Broken files repeat facets by the thousand: each copy shares both
    // edges at a corner with every other, and all of them are one group.
    const std::vector<Point> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 1}};
    struct Case {
        const char* what;
        std::vector<std::array<uint32_t, 3>> triangles;
        double crease;
        uint32_t vertices;
        std::array<double, 3> first;   // the direction of the first corner's normal
    };
    const std::array<double, 3> up = {0, 0, 1}, none = {0, 0, 0};
    const std::array<double, 3> between = {0, std::sin(std::numbers::pi / 8), std::cos(std::numbers::pi / 8)};
    // clang-format off
    const Case cases[] = {
        {"one triangle",                  {{0, 1, 2}},                       30,  3,         up},
        {"one triangle at no angle",      {{0, 1, 2}},                       0,   3,         up},
        {"its corners turned round",      {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}}, 30,  3,         up},
        {"and the other way round",       {{0, 1, 2}, {0, 2, 1}},            30,  6,         up},
        {"both ways round, a half turn",  {{0, 1, 2}, {0, 2, 1}},            180, 3,         none},   // they cancel
        {"a hinge of 45 degrees",         {{0, 1, 2}, {1, 0, 3}},            44,  6,         up},
        {"a hinge of 45 degrees, joined", {{0, 1, 2}, {1, 0, 3}},            46,  4,         between},
    };
    // clang-format on
    for (const Case& c : cases) {
        IndexedMesh mesh = copies_of(points, c.triangles, 80000);
        Smoothed smoothed(mesh, c.crease);
        EXPECT_EQ(smoothed.normals.vertex_count(), c.vertices) << c.what;
        if (c.first == none)
            EXPECT_EQ(smoothed.normals.normal(0), (NormalVector{0, 0, 0})) << c.what;
        else
            EXPECT_LT(degrees_between(smoothed.normals.normal(0), c.first), 1e-4) << c.what;
        // Every copy's corner is its first copy's vertex.
        for (size_t corner = 0; corner < smoothed.corners.size(); ++corner)
            ASSERT_EQ(smoothed.normals.corner_vertex(corner),
                      smoothed.normals.corner_vertex(corner % (3 * c.triangles.size())))
                << c.what;
    }
    // Copies without area stay apart, each corner a vertex of its own.
    EXPECT_EQ(Smoothed(copies_of(points, {{0, 1, 1}}, 80000), 30).normals.vertex_count(), 3u * 80000);
}

TEST(batch_normals, a_fan_of_facets_about_one_edge_groups_by_its_gaps)
{
    // 80,000 facets about the edge from (0, 0, 0) to (1, 0, 0), each a
    // little turned from the last, over two arcs a quarter turn apart: at
    // the edge's ends one group for each arc, each third corner a vertex.
    constexpr int facets = 80000;
    IndexedMesh fan;
    fan.points = {{0, 0, 0}, {1, 0, 0}};
    for (int f = 0; f < facets; ++f) {
        double arc = f < facets / 2 ? 0 : std::numbers::pi;
        double angle = arc + (f % (facets / 2)) * (std::numbers::pi / 2) / (facets / 2);
        fan.points.push_back({0.5f, float(std::cos(angle)), float(std::sin(angle))});
        fan.triangles.push_back({0, 1, static_cast<uint32_t>(f + 2)});
    }
    for (double crease : {0.0, 1.0, 30.0, 89.0})   // the steps are within the slack of no angle
        EXPECT_EQ(Smoothed(fan, crease).normals.vertex_count(), 2u * 2 + facets) << crease;
    EXPECT_EQ(Smoothed(fan, 91).normals.vertex_count(), 2u + facets);
}

// Corners c and d of one vertex in one group, found by looking at every pair
// of corners: joined where their facets share an edge there and have normals
// at most degrees apart, then joined through each other.
std::vector<uint32_t> groups_of_every_pair(const std::vector<uint32_t>& corners, const std::vector<FacetShape>& facets,
                                           double degrees)
{
    double most = std::cos(std::clamp(degrees, 0.0, 180.0) * std::numbers::pi / 180) - 1e-6;
    std::vector<uint32_t> group(corners.size());
    for (uint32_t c = 0; c < group.size(); ++c)
        group[c] = c;
    auto others = [&](size_t c) {
        size_t t = c - c % 3;
        return std::array<uint32_t, 2>{corners[t + (c + 1) % 3], corners[t + (c + 2) % 3]};
    };
    auto joined = [&](size_t c, size_t d) {
        const NormalVector& n = facets[c / 3].normal;
        const NormalVector& m = facets[d / 3].normal;
        bool zero = (n[0] == 0 && n[1] == 0 && n[2] == 0) || (m[0] == 0 && m[1] == 0 && m[2] == 0);
        double cos = double{n[0]} * m[0] + double{n[1]} * m[1] + double{n[2]} * m[2];
        bool shared = false;
        for (uint32_t a : others(c))
            for (uint32_t b : others(d))
                shared = shared || a == b;
        return shared && !zero && cos >= most;
    };
    auto root = [&](uint32_t c) {
        while (group[c] != c)
            c = group[c];
        return c;
    };
    for (size_t c = 0; c < corners.size(); ++c) {
        for (size_t d = c + 1; d < corners.size(); ++d) {
            if (corners[c] == corners[d] && joined(c, d)) {
                uint32_t a = root(static_cast<uint32_t>(c)), b = root(static_cast<uint32_t>(d));
                group[std::max(a, b)] = std::min(a, b);
            }
        }
    }
    for (uint32_t c = 0; c < group.size(); ++c)
        group[c] = root(c);
    return group;
}

// A random mesh on seven lattice points: many edges shared by several
// facets, copies, facets of one plane and facets without area.
IndexedMesh lattice_mesh(std::mt19937& random)
{
    IndexedMesh mesh;
    for (int p = 0; p < 7; ++p)
        mesh.points.push_back({float(random() % 3), float(random() % 3), float(random() % 2)});
    int triangles = 10 + static_cast<int>(random() % 40);
    for (int t = 0; t < triangles; ++t) {
        if (t > 0 && random() % 4 == 0) {
            auto copy = mesh.triangles[random() % mesh.triangles.size()];
            std::rotate(copy.begin(), copy.begin() + random() % 3, copy.end());
            mesh.triangles.push_back(copy);
        } else {
            mesh.triangles.push_back({static_cast<uint32_t>(random() % 7), static_cast<uint32_t>(random() % 7),
                                      static_cast<uint32_t>(random() % 7)});
        }
    }
    return mesh;
}

// A random fan of facets about one edge, either way round, their third
// corners turned about it by steps from none to beyond a right angle (some
// about the crease angles tried), some of them copies.
IndexedMesh fan_mesh(std::mt19937& random)
{
    IndexedMesh mesh;
    mesh.points = {{0, 0, 0}, {1, 0, 0}};
    const double steps[] = {0, 1e-5, 1e-3, 0.0174, 0.0175, 0.3, 0.5235, 0.5237, 1.6};
    int facets = 40 + static_cast<int>(random() % 360);
    double angle = 0;
    for (int f = 0; f < facets; ++f) {
        angle += steps[random() % std::size(steps)];
        double radius = 0.5 + (random() % 1000) / 500.0;
        mesh.points.push_back(
            {float((random() % 300) / 100.0 - 1), float(radius * std::cos(angle)), float(radius * std::sin(angle))});
        auto third = static_cast<uint32_t>(mesh.points.size() - 1);
        mesh.triangles.push_back(random() % 2 == 0 ? std::array<uint32_t, 3>{0, 1, third}
                                                   : std::array<uint32_t, 3>{1, 0, third});
        if (random() % 8 == 0)
            mesh.triangles.push_back(mesh.triangles.back());
    }
    return mesh;
}

TEST(batch_normals, groups_agree_with_a_search_of_every_pair)
{
    // Small random meshes, and fans of more facets on one edge than are
    // compared pair by pair; file normals zero, along the winding, against
    // it or a little short.
    std::mt19937 random(29);
    for (int round = 0; round < 300; ++round) {
        IndexedMesh mesh = round % 3 == 2 ? fan_mesh(random) : lattice_mesh(random);
        std::vector<uint32_t> corners = mesh.corner_vertices();
        std::vector<FacetShape> facets;
        for (auto t : mesh.stl_triangles()) {
            switch (random() % 4) {
            case 0:
                t.normal = {0, 0, 0};
                break;
            case 1:
                t.normal = {-t.normal[0], -t.normal[1], -t.normal[2]};
                break;
            case 2:
                t.normal = {t.normal[0] * 0.99996f, t.normal[1] * 0.99996f, t.normal[2] * 0.99996f};
                break;
            default:
                break;
            }
            float points[9];
            for (int k = 0; k < 3; ++k)
                for (int a = 0; a < 3; ++a)
                    points[3 * k + a] = t.corners[k][a];
            facets.push_back(normals_facet_shape(t.normal.data(), points));
        }
        for (double crease : {0.0, 1.0, 30.0, 90.0, 135.0, 180.0}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", crease " + std::to_string(crease));
            SmoothNormals normals(corners.data(), mesh.triangles.size(), mesh.vertex_count(), facets.data());
            normals.set_crease(crease);
            normals.smooth(round % 2 == 0 ? 1 : 4);
            std::vector<uint32_t> expected = groups_of_every_pair(corners, facets, crease);
            std::set<uint32_t> groups(expected.begin(), expected.end());
            EXPECT_EQ(normals.vertex_count(), groups.size());
            for (size_t c = 0; c < corners.size(); ++c) {
                for (size_t d = c + 1; d < corners.size(); ++d) {
                    if (corners[c] != corners[d])
                        continue;
                    ASSERT_EQ(normals.corner_vertex(c) == normals.corner_vertex(d), expected[c] == expected[d])
                        << "corners " << c << " and " << d;
                }
            }
        }
    }
}

TEST(batch_normals, facets_that_cancel_give_a_zero_normal)
{
    // The same triangle both ways round, as a two-sided sheet is written.
    IndexedMesh sheet;
    sheet.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    sheet.triangles = {{0, 1, 2}, {0, 2, 1}};
    Smoothed smoothed(sheet);
    for (uint32_t v = 0; v < 3; ++v)
        EXPECT_EQ(smoothed.normals.normal(v), (NormalVector{0, 0, 0}));
    // With a crease angle the two sides are apart.
    Smoothed creased(sheet, 30);
    EXPECT_EQ(creased.normals.vertex_count(), 6u);
    EXPECT_EQ(creased.normals.normal(creased.normals.corner_vertex(3)), (NormalVector{0, 0, -1}));
}

}   // namespace
