// Normals for NFF vertex lines: the facet normal of an STL record (the one
// its corners give by the right-hand rule, or the file's where that is a
// unit vector that agrees with it), and the smooth normals of a merged mesh: each vertex
// the angle-weighted average of its facets' normals, or with a crease angle
// each vertex split into the smoothing groups of the facets around it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

using NormalVector = std::array<float, 3>;

// What the smooth normals need of a facet. Left unset when made without
// a value, so that a large table of them costs nothing before it is filled.
struct FacetShape {
    NormalVector normal;          // unit, or zero for a facet without area
    std::array<float, 3> angle;   // the interior angle at each corner, in radians
};

// The normal written for a facet whose file holds stored and whose corners
// are corners (x, y, z of the first, the second, the third): the unit vector
// along (b - a) x (c - a) that the winding gives, or stored where its length
// is 1 (to within 1e-4 in its square) and it is within a degree of that
// vector or the winding gives none; else zero (no area, or values that are
// not finite).
NormalVector normals_facet_normal(const float stored[3], const float corners[9]);
// The facet normal and the angles at the three corners.
FacetShape normals_facet_shape(const float stored[3], const float corners[9]);

// The same of a 50-byte STL record (normal, three corners, attribute word).
NormalVector normals_record_normal(const char* record);
FacetShape normals_record_shape(const char* record);

// The smooth normals of a mesh of triangles whose corners name vertices
// 0 to vertices - 1 (three a triangle, in file order; at most UINT32_MAX
// corners), each facet's shape given. Without a crease angle every vertex
// keeps its number and gets the angle-weighted average of the normals of
// the facets around it. With one, the corners around a vertex fall into
// smoothing groups: two facets that share an edge there are in one group
// when their normals differ by at most the crease angle (a facet without
// area is in a group of its own); each group is a vertex of its own, with
// the average of its facets' normals, and the vertices are numbered again
// in order of first appearance. A vertex whose facets' normals cancel, or
// that has only facets without area, gets a zero normal. The sums run in
// file order, so the normals do not depend on how the facets were found,
// nor on the threads that find the groups.
class SmoothNormals {
public:
    // Reads corner_vertex and facets, which outlive it, in smooth().
    SmoothNormals(const uint32_t* corner_vertex, size_t triangles, uint32_t vertices, const FacetShape* facets);
    void set_crease(double degrees);
    // With a crease angle, the groups are found on up to threads threads
    // (std::bad_alloc when memory runs out on any of them).
    void smooth(unsigned threads = 1);

    uint32_t vertex_count() const { return static_cast<uint32_t>(normal_.size()); }
    // The vertex a corner names in the output (the input's without a crease angle).
    uint32_t corner_vertex(size_t corner) const { return crease_ ? corner_output_[corner] : corner_vertex_[corner]; }
    // The input vertex of an output vertex, and its normal.
    uint32_t source_vertex(uint32_t vertex) const { return crease_ ? source_[vertex] : vertex; }
    const NormalVector& normal(uint32_t vertex) const { return normal_[vertex]; }

private:
    void smooth_all();
    void smooth_by_groups(unsigned threads);
    uint32_t group_corners(size_t first, size_t end, std::vector<uint64_t>& pairs, std::vector<uint32_t>& parent);
    void join_across_edge(size_t first, uint64_t* begin, uint64_t* end, std::vector<uint32_t>& parent) const;

    const uint32_t* corner_vertex_;
    size_t corners_;
    uint32_t vertices_;
    const FacetShape* facets_;
    bool crease_ = false;
    double crease_cos_ = -1;

    // Working tables of the smoothing groups, dropped when they are done.
    std::vector<size_t> first_;            // where each vertex's corners start in listed_, and the end
    std::vector<uint32_t> listed_;         // the corners of every vertex, in file order
    std::vector<uint32_t> corner_group_;   // each corner's group among its vertex's

    std::vector<uint32_t> corner_output_;   // each corner's output vertex (with a crease angle)
    std::vector<uint32_t> source_;          // each output vertex's input vertex (with a crease angle)
    std::vector<NormalVector> normal_;      // each output vertex's normal
};
