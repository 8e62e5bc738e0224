// The vertex and polygon lines of an NFF file behind one small interface,
// so that a conversion asks for them the same way whatever shape the file
// has: each triangle with three vertex lines of its own, written as the
// records come (streaming), or each distinct vertex once with the polygons
// referring to it (merging). Another shape of output plugs in here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "batch/writing/nff_surface.h"
#include "nff/nff_rules.h"

// How the lines are written: the NFF rules' options (vertex numbers from 0
// or 1, coordinates in seven digits or lossless), and what the lines hold
// beside positions. colours: the facet colours the polygon lines read,
// with surface.colours; the conversion takes them into it before it asks
// for the polygons of their triangles.
struct NffStyle : NffOptions {
    NffSurfaceOptions surface;
    FacetColours* colours = nullptr;
    // Records with a coordinate that is NaN or infinite fail the file (NFF
    // readers cannot read its text), rather than being written as they are.
    bool finite_only = false;
};

// Room for the vertex lines of count triangles as a writer of style takes
// them, for count vertex lines a collecting writer keeps, and for the
// polygon lines of count triangles.
size_t nff_style_vertex_room(const NffStyle& style, size_t count);
size_t nff_style_kept_room(const NffStyle& style, size_t count);
size_t nff_style_polygon_room(const NffStyle& style, size_t count);

// Whether a style's polygon lines end in more than their vertex numbers.
bool nff_polygon_ends(const NffStyle& style);
// The end of triangle's polygon line (its colour and "both", as style asks)
// written over the CR LF that ends the line at end; returns the new end.
char* nff_end_polygon(const NffStyle& style, int64_t triangle, char* end);

// What the lines of a file hold, for the reports.
struct NffTally {
    uint64_t degenerate = 0;   // triangles of which two corners are written the same
    bool any = false;          // a coordinate was seen: low and high hold the box
    float low[3] = {0, 0, 0};
    float high[3] = {0, 0, 0};
    // Triangles of which two corners hold the same bytes in the STL file: no
    // number text keeps them apart.
    uint64_t identical = 0;
    // The first triangle (from 0) with a coordinate that is NaN or
    // infinite, and that coordinate; -1 for none.
    int64_t non_finite = -1;
    float non_finite_value = 0;

    // Widens the box by the corners of count records, triangles first to
    // first + count - 1 (NaNs left out), counts the triangles with two
    // identical corners and notes the first coordinate that is not finite.
    void add_corners(int64_t first, const char* records, size_t count);
    void add(const NffTally& other);
};

// The error for a file whose records hold a coordinate that is not finite:
// the first such facet (from 1) of tally, and what the coordinate is.
std::string nff_non_finite_message(const NffTally& tally);

class NffWriter {
public:
    virtual ~NffWriter() = default;

    // True when the vertex lines are written as the records come; false when
    // every record is taken first and the vertex lines follow the last one.
    virtual bool streams() const = 0;
    // The style the writer was made with.
    virtual const NffStyle& style() const = 0;
    // Takes the next count records of the file, triangles first to first +
    // count - 1. A streaming writer writes their vertex lines at out (room:
    // nff_style_vertex_room, and the byte before out, borrowed and given
    // back) and returns the end; a collecting one takes them in order, keeps
    // what it needs and returns out. Streaming writers of one file may take
    // blocks on several threads at once, each writer on its own thread.
    virtual char* take(int64_t first, const char* records, size_t count, char* out, NffTally& tally) = 0;
    // False with the reason when the records could not be taken.
    virtual bool ok(std::string* error) const = 0;
    // The vertex lines of the file for triangles triangles, once every record
    // is taken.
    virtual uint64_t vertex_count(int64_t triangles) const = 0;
    // A collecting writer's vertex lines first to first + count - 1 at out
    // (room: nff_style_kept_room); returns the end.
    virtual char* kept_vertices(uint64_t first, size_t count, char* out) const = 0;
    // The polygon lines of triangles first to first + count - 1 at out
    // (room: nff_style_polygon_room); returns the end.
    virtual char* polygons(int64_t first, size_t count, char* out) const = 0;

    // True when a collecting writer takes its records by their place in the
    // file (take_at), from several threads at once, and then does its work
    // on threads of its own (finish); false when it takes them in order.
    virtual bool takes_by_place() const { return false; }
    // Takes count records, triangles first to first + count - 1, widening
    // tally's box; blocks of one file may come in any order on any thread.
    virtual void take_at(int64_t /*first*/, const char* /*records*/, size_t /*count*/, NffTally& /*tally*/) {}
    // Once every record is taken (in order, or by place): the work that
    // needs them all, such as the merge on several threads or the smooth
    // normals; adds the degenerate triangles found to tally. ok() then
    // tells whether it worked.
    virtual void finish(NffTally& /*tally*/) {}

    static constexpr size_t kept_line_room = 52;   // three texts of 16 bytes, two blanks, CR LF
};

// Memory for a writer's large tables, from where the conversion keeps it
// (on huge pages where the system grants them, so that tables read at
// random miss fewer address translations); the heap when none is given.
class NffTableMemory {
public:
    virtual ~NffTableMemory() = default;
    // size bytes, not cleared, aligned for any entry; throws std::bad_alloc.
    virtual void* take(size_t size) = 0;
    virtual void give_back(void* memory, size_t size) noexcept = 0;
};

// The streaming shape, one writer a thread; its cache of recent vertex lines
// lives in zeroed storage of nff_streaming_storage() bytes that outlives the
// writer, or in memory of its own.
std::unique_ptr<NffWriter> nff_streaming_writer(const NffStyle& style, void* zeroed_storage = nullptr);
size_t nff_streaming_storage();

// The merging shape: vertices whose written texts are equal are written once,
// in order of first appearance. triangles, the file's count, sizes its
// tables. A small file's records are taken in order on one thread, keeping
// every distinct vertex line and three numbers a triangle; a larger file's
// by place from any thread, keeping each distinct bit pattern of a corner
// once and four bytes a corner, then merged on threads threads. The bytes
// written are the same either way. memory: where its corners' table goes.
std::unique_ptr<NffWriter> nff_merging_writer(const NffStyle& style, int64_t triangles = 0, unsigned threads = 1,
                                              NffTableMemory* memory = nullptr);
