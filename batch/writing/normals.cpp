// Facet normals of STL records and smooth vertex normals of merged meshes,
// with the smoothing groups a crease angle makes (found on several threads).
#include "batch/writing/normals.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>

#include "batch/base/parallel_loop.h"

namespace {

using Vector = std::array<double, 3>;

constexpr double unit_tolerance = 1e-4;   // how far from 1 a unit normal's square may be
constexpr double crease_slack = 1e-6;     // normals of one plane, computed, may differ in the last bits
constexpr uint32_t unset = UINT32_MAX;
// How near the winding's normal a stored one must be to be kept: within a degree.
const double agreeing_cos = std::cos(std::numbers::pi / 180);

Vector difference(const double* p, const double* q)
{
    return {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
}

Vector cross(const Vector& u, const Vector& v)
{
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

double dot(const Vector& u, const Vector& v)
{
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

// v scaled to length 1; zero when it has no length or is not finite.
NormalVector unit(const Vector& v)
{
    double length = std::sqrt(dot(v, v));
    if (!(length > 0) || !std::isfinite(length))
        return {0, 0, 0};
    return {static_cast<float>(v[0] / length), static_cast<float>(v[1] / length), static_cast<float>(v[2] / length)};
}

// The angle between u and v, robust for small and nearly straight angles;
// zero where it is not defined.
float angle_between(const Vector& u, const Vector& v)
{
    Vector c = cross(u, v);
    double angle = std::atan2(std::sqrt(dot(c, c)), dot(u, v));
    return std::isfinite(angle) ? static_cast<float>(angle) : 0.0f;
}

Vector widened(const NormalVector& n)
{
    return {n[0], n[1], n[2]};
}

bool is_zero(const NormalVector& n)
{
    return n[0] == 0 && n[1] == 0 && n[2] == 0;
}

// Adds weight times n to sum.
void add_weighted(Vector& sum, double weight, const NormalVector& n)
{
    for (int a = 0; a < 3; ++a)
        sum[a] += weight * n[a];
}

// A hash of a normal's bits.
uint32_t bits_hash(const NormalVector& n)
{
    uint32_t bits[3];
    std::memcpy(bits, n.data(), sizeof bits);
    uint64_t h = (uint64_t{bits[0]} << 32 | bits[1]) * 0x9E3779B97F4A7C15ull ^ bits[2] * 0xC2B2AE3D27D4EB4Full;
    return static_cast<uint32_t>((h ^ h >> 29) >> 32);
}

// A small union-find over a vertex's corners; the root of each group is
// the group's first corner.
uint32_t root(std::vector<uint32_t>& parent, uint32_t i)
{
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

void join(std::vector<uint32_t>& parent, uint32_t a, uint32_t b)
{
    a = root(parent, a);
    b = root(parent, b);
    if (a != b)
        parent[std::max(a, b)] = std::min(a, b);
}

// A box about some normals.
struct Box {
    double low[3] = {2, 2, 2};
    double high[3] = {-2, -2, -2};
};

Box box_of(const std::vector<NormalVector>& normals, const uint32_t* some, size_t count)
{
    Box box;
    for (size_t i = 0; i < count; ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            box.low[axis] = std::min<double>(box.low[axis], normals[some[i]][axis]);
            box.high[axis] = std::max<double>(box.high[axis], normals[some[i]][axis]);
        }
    }
    return box;
}

// Whether some normal of a and some of b pass (their dot product at least
// least), the first such pair found linked. Boxes about them show at once
// where none can (all farther apart than reach) or every pair does (none
// farther than sure, where the dot product cannot fall short); else the
// larger side is halved across its box's longest edge.
template <class Link>
struct Across {
    const std::vector<NormalVector>& normals;
    double least;
    double reach_square;
    double sure_square;
    const Link& link;

    bool operator()(uint32_t* a, size_t a_count, uint32_t* b, size_t b_count) const
    {
        constexpr size_t pair_by_pair = 64;
        if (a_count * b_count <= pair_by_pair) {
            for (size_t i = 0; i < a_count; ++i) {
                for (size_t j = 0; j < b_count; ++j) {
                    if (dot(widened(normals[a[i]]), widened(normals[b[j]])) >= least) {
                        link(std::min(a[i], b[j]), std::max(a[i], b[j]));
                        return true;
                    }
                }
            }
            return false;
        }
        Box in_a = box_of(normals, a, a_count), in_b = box_of(normals, b, b_count);
        double nearest = 0, farthest = 0;
        for (int axis = 0; axis < 3; ++axis) {
            double gap = std::max({0.0, in_a.low[axis] - in_b.high[axis], in_b.low[axis] - in_a.high[axis]});
            double span = std::max(in_a.high[axis] - in_b.low[axis], in_b.high[axis] - in_a.low[axis]);
            nearest += gap * gap;
            farthest += span * span;
        }
        if (nearest > reach_square * (1 + 1e-6))
            return false;
        if (farthest <= sure_square * (1 - 1e-6)) {
            link(std::min(a[0], b[0]), std::max(a[0], b[0]));
            return true;
        }
        if (a_count < b_count) {
            std::swap(a, b);
            std::swap(a_count, b_count);
            std::swap(in_a, in_b);
        }
        int longest = 0;
        for (int axis = 1; axis < 3; ++axis)
            if (in_a.high[axis] - in_a.low[axis] > in_a.high[longest] - in_a.low[longest])
                longest = axis;
        size_t half = a_count / 2;
        std::nth_element(a, a + half, a + a_count,
                         [&](uint32_t i, uint32_t j) { return normals[i][longest] < normals[j][longest]; });
        return (*this)(a, half, b, b_count) || (*this)(a + half, a_count - half, b, b_count);
    }
};

// Calls link(a, b) for enough pairs of normals (by their places, a < b)
// whose dot product is at least least to connect every such pair, and for
// no other pair; linked(a, b) tells whether a and b are connected already
// (by earlier links). The normals are nonzero and of length 1 to within
// 1e-4 in their squares. Few normals are compared pair by pair; many are
// placed in cubes of a grid so small that two normals in one cube pass
// the test without it (their cube's all linked at once), and compared only
// with the normals of cubes near enough to pass it.
template <class Link, class Linked>
void link_near_normals(const std::vector<NormalVector>& normals, double least, const Link& link, const Linked& linked)
{
    size_t count = normals.size();
    auto passes = [&](size_t a, size_t b) { return dot(widened(normals[a]), widened(normals[b])) >= least; };
    auto try_pair = [&](size_t a, size_t b) {
        if (a > b)
            std::swap(a, b);
        if (!linked(a, b) && passes(a, b)) {
            link(a, b);
            return true;
        }
        return false;
    };
    constexpr size_t pair_by_pair = 32;
    if (count <= pair_by_pair) {
        for (size_t a = 0; a < count; ++a)
            for (size_t b = a + 1; b < count; ++b)
                try_pair(a, b);
        return;
    }
    double shortest = 2, longest = 0;   // the least and greatest square of a length
    for (const NormalVector& n : normals) {
        double square = dot(widened(n), widened(n));
        shortest = std::min(shortest, square);
        longest = std::max(longest, square);
    }
    // The products are exact and their sums within 1e-15 of the true ones:
    // the margins below leave room for that and for the cubes' edges.
    constexpr double margin = 1e-9;
    // Normals that pass are at most reach apart.
    double reach_square = 2 * longest - 2 * least + margin;
    if (reach_square <= 0)
        return;   // none passes
    double reach = std::sqrt(reach_square);
    // Two normals a cube apart or less (sqrt(3) side) pass where
    // shortest - 1.5 side^2 > least; else the cubes only find neighbours.
    double side_square = (shortest - least - margin) / 1.5;
    double side = side_square > 0 ? std::sqrt(side_square) * (1 - 1e-6) : 0;
    constexpr double most_cubes_apart = 4;
    bool whole_cubes = side > 0 && reach / side <= most_cubes_apart && side > 1e-4;
    if (!whole_cubes)
        side = std::max(reach, 1e-4);
    auto apart = static_cast<int64_t>(std::ceil(reach / side * (1 + 1e-9)));

    // Each normal under its cube, cubes in order of their numbers.
    constexpr int64_t offset = 1 << 20, span = int64_t{1} << 21;
    auto cube_of = [&](const NormalVector& n, int axis) {
        return static_cast<int64_t>(std::floor(n[axis] / side)) + offset;
    };
    auto cube_number = [&](int64_t x, int64_t y, int64_t z) { return (x * span + y) * span + z; };
    std::vector<std::pair<int64_t, uint32_t>> placed(count);
    for (size_t a = 0; a < count; ++a)
        placed[a] = {cube_number(cube_of(normals[a], 0), cube_of(normals[a], 1), cube_of(normals[a], 2)),
                     static_cast<uint32_t>(a)};
    std::sort(placed.begin(), placed.end());
    std::vector<size_t> cube_start;   // where each occupied cube's normals start in placed, and the end
    for (size_t i = 0; i < count; ++i)
        if (i == 0 || placed[i].first != placed[i - 1].first)
            cube_start.push_back(i);
    cube_start.push_back(count);
    size_t cubes = cube_start.size() - 1;
    if (whole_cubes) {
        for (size_t k = 0; k < cubes; ++k) {
            size_t head = placed[cube_start[k]].second;
            for (size_t i = cube_start[k] + 1; i < cube_start[k + 1]; ++i)
                if (!linked(std::min<size_t>(head, placed[i].second), std::max<size_t>(head, placed[i].second)))
                    link(std::min<size_t>(head, placed[i].second), std::max<size_t>(head, placed[i].second));
        }
    }
    // The pairs of cubes near enough to hold normals that pass, the nearest
    // first: links between neighbours join most cubes before the farther
    // pairs, whose normals then need no comparing.
    auto cube_numbered = [&](int64_t number) -> std::ptrdiff_t {
        size_t k = static_cast<size_t>(std::upper_bound(cube_start.begin(), cube_start.end() - 1, number,
                                                        [&](int64_t n, size_t at) { return n < placed[at].first; }) -
                                       cube_start.begin());
        return k > 0 && placed[cube_start[k - 1]].first == number ? static_cast<std::ptrdiff_t>(k - 1) : -1;
    };
    struct CubePair {
        double gap;   // the least square of a distance between their normals
        uint32_t first, second;
    };
    std::vector<CubePair> near;
    for (size_t k = 0; k < cubes; ++k) {
        int64_t number = placed[cube_start[k]].first;
        int64_t x = number / span / span, y = number / span % span, z = number % span;
        for (int64_t dx = -apart; dx <= apart; ++dx) {
            for (int64_t dy = -apart; dy <= apart; ++dy) {
                for (int64_t dz = -apart; dz <= apart; ++dz) {
                    int64_t other = cube_number(x + dx, y + dy, z + dz);
                    // Each pair of cubes once; a cube with itself only where it is not whole.
                    if (other < number || (other == number && whole_cubes))
                        continue;
                    double gap = 0;
                    for (int64_t d : {dx, dy, dz}) {
                        double cubes_between = static_cast<double>(std::max<int64_t>(std::abs(d) - 1, 0));
                        gap += cubes_between * side * cubes_between * side;
                    }
                    if (gap > reach_square * (1 + 1e-6))
                        continue;
                    std::ptrdiff_t found = cube_numbered(other);
                    if (found >= 0)
                        near.push_back(CubePair{gap, static_cast<uint32_t>(k), static_cast<uint32_t>(found)});
                }
            }
        }
    }
    std::sort(near.begin(), near.end(), [](const CubePair& a, const CubePair& b) {
        return a.gap != b.gap ? a.gap < b.gap : a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    std::vector<uint32_t> order(count);   // the normals as placed, each cube's reordered as it is halved
    for (size_t i = 0; i < count; ++i)
        order[i] = placed[i].second;
    Across<Link> across{normals, least, reach_square, 2 * (shortest - least - margin), link};
    for (const CubePair& pair : near) {
        size_t a_from = cube_start[pair.first], a_to = cube_start[pair.first + 1];
        size_t b_from = cube_start[pair.second], b_to = cube_start[pair.second + 1];
        if (whole_cubes) {
            // One link joins two whole cubes.
            size_t a = placed[a_from].second, b = placed[b_from].second;
            if (!linked(std::min(a, b), std::max(a, b)))
                across(order.data() + a_from, a_to - a_from, order.data() + b_from, b_to - b_from);
        } else {
            for (size_t i = a_from; i < a_to; ++i)
                for (size_t j = pair.first == pair.second ? i + 1 : b_from; j < b_to; ++j)
                    try_pair(placed[i].second, placed[j].second);
        }
    }
}

// Runs work(from, to) over the vertices [0, count) in chunks on up to
// threads threads, the calling thread one of them. Memory running out on
// any thread ends them all and is thrown here.
template <class Work>
void in_chunks(unsigned threads, uint32_t count, const Work& work)
{
    ThreadFailure failure;
    if (!parallel_chunks(threads, {count, 4096}, failure, [&](unsigned, uint64_t from, uint64_t to) {
            work(static_cast<uint32_t>(from), static_cast<uint32_t>(to));
            return true;
        }))
        throw std::bad_alloc();
}

}   // namespace

NormalVector normals_facet_normal(const float stored[3], const float corners[9])
{
    double p[9];
    for (int i = 0; i < 9; ++i)
        p[i] = corners[i];
    NormalVector wound = unit(cross(difference(p + 3, p), difference(p + 6, p)));
    double square = double{stored[0]} * stored[0] + double{stored[1]} * stored[1] + double{stored[2]} * stored[2];
    if (!(std::fabs(square - 1) <= unit_tolerance))   // true for a NaN too
        return wound;
    // The winding decides which side is out: a stored normal that points
    // elsewhere is one the file got wrong.
    NormalVector kept = {stored[0], stored[1], stored[2]};
    if (is_zero(wound) || dot(widened(kept), widened(wound)) >= agreeing_cos * std::sqrt(square))
        return kept;
    return wound;
}

FacetShape normals_facet_shape(const float stored[3], const float corners[9])
{
    FacetShape shape;
    shape.normal = normals_facet_normal(stored, corners);
    double p[9];
    for (int i = 0; i < 9; ++i)
        p[i] = corners[i];
    for (int k = 0; k < 3; ++k) {
        const double* at = p + 3 * k;
        const double* next = p + 3 * ((k + 1) % 3);
        const double* last = p + 3 * ((k + 2) % 3);
        shape.angle[k] = angle_between(difference(next, at), difference(last, at));
    }
    return shape;
}

NormalVector normals_record_normal(const char* record)
{
    float values[12];
    std::memcpy(values, record, sizeof values);
    return normals_facet_normal(values, values + 3);
}

FacetShape normals_record_shape(const char* record)
{
    float values[12];
    std::memcpy(values, record, sizeof values);
    return normals_facet_shape(values, values + 3);
}

// ---- smooth normals ----------------------------------------------------------

SmoothNormals::SmoothNormals(const uint32_t* corner_vertex, size_t triangles, uint32_t vertices,
                             const FacetShape* facets)
    : corner_vertex_(corner_vertex), corners_(3 * triangles), vertices_(vertices), facets_(facets)
{
}

void SmoothNormals::set_crease(double degrees)
{
    crease_ = true;
    crease_cos_ = std::cos(std::clamp(degrees, 0.0, 180.0) * std::numbers::pi / 180) - crease_slack;
}

void SmoothNormals::smooth(unsigned threads)
{
    if (crease_)
        smooth_by_groups(std::max(threads, 1u));
    else
        smooth_all();
}

void SmoothNormals::smooth_all()
{
    std::vector<Vector> sum(vertices_, Vector{0, 0, 0});
    for (size_t c = 0; c < corners_; ++c) {
        const FacetShape& facet = facets_[c / 3];
        add_weighted(sum[corner_vertex_[c]], facet.angle[c % 3], facet.normal);
    }
    normal_.resize(vertices_);
    for (uint32_t v = 0; v < vertices_; ++v)
        normal_[v] = unit(sum[v]);
}

// Joins the corners of one vertex whose facets share one edge there (the
// low halves of [begin, end) number them among the vertex's corners from
// first on): two corners join when both facets have area and their normals
// are at most the crease angle apart. Facets of one normal (duplicates, a
// plane's many slivers) are compared once: their corners all join each
// other when that normal is within the angle of itself, and all join any
// group that the normal joins. The range is left in another order.
void SmoothNormals::join_across_edge(size_t first, uint64_t* begin, uint64_t* end, std::vector<uint32_t>& parent) const
{
    auto normal_of = [&](uint64_t pair) -> const NormalVector& {
        return facets_[listed_[first + static_cast<uint32_t>(pair)] / 3].normal;
    };
    auto joins = [&](const NormalVector& n, const NormalVector& m) {
        return !is_zero(n) && !is_zero(m) && dot(widened(n), widened(m)) >= crease_cos_;
    };
    if (end - begin < 2)   // an edge of an open surface's border
        return;
    if (end - begin == 2) {   // an edge of a closed surface
        if (joins(normal_of(begin[0]), normal_of(begin[1])))
            join(parent, static_cast<uint32_t>(begin[0]), static_cast<uint32_t>(begin[1]));
        return;
    }
    // The corners in runs of one normal's bits, by the hash of the bits in
    // the high half each pair no longer needs (copies of one facet are in
    // order already). Normals of one hash may come in more than one run.
    for (uint64_t* at = begin; at != end; ++at)
        *at = uint64_t{bits_hash(normal_of(*at))} << 32 | (*at & UINT32_MAX);
    if (!std::is_sorted(begin, end))
        std::sort(begin, end);
    struct Normal {
        const uint64_t* from;
        const uint64_t* to;
        bool joined;   // its corners are one group
    };
    std::vector<Normal> normals;
    for (const uint64_t* at = begin; at != end;) {
        const uint64_t* to = at + 1;
        while (to != end && std::memcmp(normal_of(*to).data(), normal_of(*at).data(), sizeof(NormalVector)) == 0)
            ++to;
        if (!is_zero(normal_of(*at)))
            normals.push_back(Normal{at, to, false});
        at = to;
    }
    auto join_all = [&](Normal& n) {
        for (const uint64_t* at = n.from + 1; at != n.to; ++at)
            join(parent, static_cast<uint32_t>(*n.from), static_cast<uint32_t>(*at));
        n.joined = true;
    };
    for (Normal& n : normals)
        if (joins(normal_of(*n.from), normal_of(*n.from)))
            join_all(n);
    std::vector<NormalVector> distinct(normals.size());
    for (size_t a = 0; a < normals.size(); ++a)
        distinct[a] = normal_of(*normals[a].from);
    link_near_normals(
        distinct, crease_cos_,
        [&](size_t a, size_t b) {
            if (!normals[a].joined)
                join_all(normals[a]);
            if (!normals[b].joined)
                join_all(normals[b]);
            join(parent, static_cast<uint32_t>(*normals[a].from), static_cast<uint32_t>(*normals[b].from));
        },
        [&](size_t a, size_t b) {
            return root(parent, static_cast<uint32_t>(*normals[a].from)) ==
                   root(parent, static_cast<uint32_t>(*normals[b].from));
        });
}

// The groups of the corners listed_ [first, end) of one vertex: each
// corner's group (numbered in order of first corner) into corner_group_;
// returns how many. pairs and parent are room the caller keeps between
// vertices.
uint32_t SmoothNormals::group_corners(size_t first, size_t end, std::vector<uint64_t>& pairs,
                                      std::vector<uint32_t>& parent)
{
    uint32_t count = static_cast<uint32_t>(end - first);
    parent.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        parent[i] = i;
    // Each corner under the two other vertices of its triangle: corners
    // listed under the same vertex are of facets that share that edge.
    pairs.clear();
    for (uint32_t i = 0; i < count; ++i) {
        size_t corner = listed_[first + i];
        size_t triangle = corner - corner % 3;
        for (size_t step = 1; step <= 2; ++step) {
            uint32_t other = corner_vertex_[triangle + (corner + step) % 3];
            pairs.push_back(uint64_t{other} << 32 | i);
        }
    }
    std::sort(pairs.begin(), pairs.end());
    for (size_t run = 0; run < pairs.size();) {
        size_t run_end = run + 1;
        while (run_end < pairs.size() && pairs[run_end] >> 32 == pairs[run] >> 32)
            ++run_end;
        join_across_edge(first, pairs.data() + run, pairs.data() + run_end, parent);
        run = run_end;
    }
    uint32_t groups = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t r = root(parent, i);
        // A root comes before the rest of its group: its slot takes the group's number.
        uint32_t group = r == i ? groups++ : corner_group_[listed_[first + r]];
        corner_group_[listed_[first + i]] = group;
    }
    return groups;
}

void SmoothNormals::smooth_by_groups(unsigned threads)
{
    // The corners of each vertex, in file order.
    first_.assign(size_t{vertices_} + 1, 0);
    for (size_t c = 0; c < corners_; ++c)
        ++first_[corner_vertex_[c] + 1];
    for (uint32_t v = 0; v < vertices_; ++v)
        first_[v + 1] += first_[v];
    listed_.resize(corners_);
    std::vector<size_t> next(first_.begin(), first_.end() - 1);
    for (size_t c = 0; c < corners_; ++c)
        listed_[next[corner_vertex_[c]]++] = static_cast<uint32_t>(c);
    next = {};

    // Each vertex's groups, then their normals, by ranges of vertices on the
    // threads; the groups of vertex v are group_base[v] on.
    corner_group_.resize(corners_);
    std::vector<uint32_t> group_base(size_t{vertices_} + 1, 0);
    in_chunks(threads, vertices_, [&](uint32_t from, uint32_t to) {
        std::vector<uint64_t> pairs;
        std::vector<uint32_t> parent;
        for (uint32_t v = from; v < to; ++v)
            group_base[v + 1] = group_corners(first_[v], first_[v + 1], pairs, parent);
    });
    for (uint32_t v = 0; v < vertices_; ++v)
        group_base[v + 1] += group_base[v];
    std::vector<NormalVector> group_normal(group_base[vertices_]);
    in_chunks(threads, vertices_, [&](uint32_t from, uint32_t to) {
        std::vector<Vector> sum;
        for (uint32_t v = from; v < to; ++v) {
            sum.assign(group_base[v + 1] - group_base[v], Vector{0, 0, 0});
            for (size_t at = first_[v]; at < first_[v + 1]; ++at) {
                uint32_t corner = listed_[at];
                const FacetShape& facet = facets_[corner / 3];
                add_weighted(sum[corner_group_[corner]], facet.angle[corner % 3], facet.normal);
            }
            for (size_t g = 0; g < sum.size(); ++g)
                group_normal[group_base[v] + g] = unit(sum[g]);
        }
    });
    first_ = {};
    listed_ = {};

    // The groups numbered as vertices in order of first appearance.
    std::vector<uint32_t> number(group_normal.size(), unset);
    corner_output_.resize(corners_);
    for (size_t c = 0; c < corners_; ++c) {
        uint32_t v = corner_vertex_[c];
        uint32_t slot = group_base[v] + corner_group_[c];
        if (number[slot] == unset) {
            number[slot] = static_cast<uint32_t>(normal_.size());
            normal_.push_back(group_normal[slot]);
            source_.push_back(v);
        }
        corner_output_[c] = number[slot];
    }
    corner_group_ = {};
}
