// The vertex and polygon lines of an NFF file behind two small interfaces:
// each triangle with three vertex lines of its own, written as the records
// come (a streaming writer), or every record taken first and each distinct
// vertex written once with the polygons referring to it (a collecting one,
// the merge). Another shape of output plugs in here.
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

// What every writer gives: its style, the vertex lines a file has, and the
// polygon lines of its triangles.
class NffWriter {
public:
    virtual ~NffWriter() = default;
    // The style the writer was made with.
    virtual const NffStyle& style() const = 0;
    // The vertex lines of the file for triangles triangles (for a collecting
    // writer, once every record is taken).
    virtual uint64_t vertex_count(int64_t triangles) const = 0;
    // The polygon lines of triangles first to first + count - 1 at out
    // (room: nff_style_polygon_room); returns the end.
    virtual char* polygons(int64_t first, size_t count, char* out) const = 0;
};

// A writer whose vertex lines are written as the records come: each
// triangle's three of its own. Writers of one file may take blocks on
// several threads at once, each writer on its own thread.
class NffStreamingWriter : public NffWriter {
public:
    // Writes the vertex lines of the next count records of the file,
    // triangles first to first + count - 1, at out (room:
    // nff_style_vertex_room, and the byte before out, borrowed and given
    // back) and returns the end.
    virtual char* take(int64_t first, const char* records, size_t count, char* out, NffTally& tally) = 0;
};

// A writer that takes every record before its first vertex line, keeps
// what it needs, then does the work that needs them all.
class NffCollectingWriter : public NffWriter {
public:
    // Takes count records, triangles first to first + count - 1, widening
    // tally's box; blocks of one file may come in any order on any thread.
    virtual void take_at(int64_t first, const char* records, size_t count, NffTally& tally) = 0;
    // The records may come in rounds of round_triangles() triangles (0: all
    // in one), each ended by settle() once every take_at of it has returned
    // and before the next round's first; a round's records are held until
    // it settles. finish() settles what no round ended.
    virtual uint64_t round_triangles() const = 0;
    virtual void settle() = 0;
    // Once every record is taken: the work that needs them all (the merge,
    // the smooth normals); adds the degenerate triangles found to tally.
    virtual void finish(NffTally& tally) = 0;
    // False with the reason when the records could not be taken or finished.
    virtual bool ok(std::string* error) const = 0;
    // The kept vertex lines first to first + count - 1 at out (room:
    // nff_style_kept_room); returns the end.
    virtual char* kept_vertices(uint64_t first, size_t count, char* out) const = 0;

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
std::unique_ptr<NffStreamingWriter> nff_streaming_writer(const NffStyle& style, void* zeroed_storage = nullptr);
size_t nff_streaming_storage();

// The merging shape: vertices whose written texts are equal are written once,
// in order of first appearance. triangles, the file's count, sizes its
// tables. The records are taken in order or by place from any thread,
// keeping each distinct bit pattern of a corner once and four bytes a
// corner, then merged on threads threads; the bytes written do not depend
// on the threads. memory: where its corners' table goes.
std::unique_ptr<NffCollectingWriter> nff_merging_writer(const NffStyle& style, int64_t triangles = 0,
                                                        unsigned threads = 1, NffTableMemory* memory = nullptr);
