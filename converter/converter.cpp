// The converter: greets the user, asks for the STL and NFF file names, reads
// the binary STL file value by value at explicit positions and writes the
// NFF polygon file line by line. Every statement carries its source line
// number; after each one its temporaries are released and, when the
// attention flag is set, the statement guard runs with that number.
#include "converter/converter.h"

#include <array>
#include <csignal>
#include <cstring>
#include <initializer_list>

#include "console/input.h"
#include "console/print.h"
#include "converter/nff_text.h"
#include "converter/program_end.h"
#include "core/errors.h"
#include "core/flags.h"
#include "core/machine.h"
#include "files/file_numbers.h"
#include "files/text_output.h"
#include "files/transfer.h"
#include "strings/num_text.h"
#include "strings/string_ops.h"
#include "strings/string_store.h"

namespace {

constexpr int32_t stl_file = 12;
constexpr int32_t nff_file = 13;
constexpr int32_t facet_elements = 13;   // indices 0 to 12; 0 is never used

// The program's variables; numbers zero and strings empty before line 3.
struct Variables {
    StringDesc* stl_name;
    StringDesc* nff_name;
    StringDesc* object_name;
    int32_t* triangle_count;
    double* file_pos;
    float* read_value;
    float* facet;
    float* tri_counter;
    float* value_counter;
    double* poly_index;
};

Variables vars;
uint32_t release_mark = 0;

// clang-format off
constexpr std::array<int32_t, shared_variable_count> shared_sizes = {
    2, 2, 8, 8, 8, 4, 4, 2, 4, 8,          //  1 to 10
    8, 8, 8, 8, 8, 8, 4, 4, 8, 8,          // 11 to 20
    8, 1, 4, 80, 80, 80, 80, 80, 80, 80,   // 21 to 30
    80, 80, 8, 8, 8, 4, 4, 4, 4, 4,        // 31 to 40
    4, 4, 2, 80, 8, 8, 8, 8, 8, 8,         // 41 to 50
};
// clang-format on

constexpr size_t shared_offset(int32_t position)
{
    size_t offset = 0;
    for (int32_t i = 1; i < position; ++i)
        offset += 8 * ((size_t(shared_sizes[i - 1]) + 7) / 8);   // each value 8-byte aligned
    return offset;
}

// The storage of the shared variables, zero before the conversion or a chain restore fills it.
alignas(8) std::array<uint8_t, shared_offset(shared_variable_count + 1)> shared_storage{};

template <typename T>
T* shared_number(int32_t position)
{
    static_assert(sizeof(T) <= 8);
    return reinterpret_cast<T*>(shared_variable(position).address);
}
bool precision_set = false;

template <typename T>
T* number_variable(size_t count = 1)
{
    void* memory = var_alloc(sizeof(T) * count);
    std::memset(memory, 0, sizeof(T) * count);
    return static_cast<T*>(memory);
}

void make_variables()
{
    vars.stl_name = string_new(0, false);
    vars.nff_name = string_new(0, false);
    vars.object_name = string_new(0, false);
    vars.triangle_count = shared_number<int32_t>(38);
    vars.file_pos = shared_number<double>(13);
    vars.read_value = shared_number<float>(36);
    vars.facet = number_variable<float>(facet_elements);
    vars.tri_counter = number_variable<float>();
    vars.value_counter = number_variable<float>();
    vars.poly_index = shared_number<double>(11);
}

// ---- statements ------------------------------------------------------------

// The end of every statement: its temporaries go, then the guard if asked for.
void done(uint32_t line)
{
    temp_release_to(release_mark, 0);
    if (attention_flag.load() != 0)
        StatementGuard(line);
}

// One numbered statement.
template <typename Body>
void statement(uint32_t line, Body body)
{
    body();
    done(line);
}

StringDesc* text(const char* literal)
{
    return string_from_cstr(literal);
}

StringDesc* head_line(NffHeadLine line)
{
    return text(nff_head_line(line));
}

// A screen print statement: the items one after the other, then the line end.
void print(std::initializer_list<StringDesc*> items)
{
    for (StringDesc* item : items) {
        if (pending_error.load() != ErrorCode::none)
            break;
        print_fit_check(item);
        print_string(item, 0);
        if (item->is_temp)
            string_free(item);
    }
    print_string(string_empty_permanent(), 1);
}

// An input statement into one string variable; the program stops at once when
// the input returned because of a stop request.
void input(StringDesc* target)
{
    StringDesc* prompt = text("? ");
    if (pending_error.load() == ErrorCode::none) {
        print_fit_check(prompt);
        print_string(prompt, 0);
    }
    input_target_table[0] = target;
    input_type_table[0] = input_type_string;
    input_fields(1, 1);
    if (stop_requested.load() != 0)
        fatal_stop();
}

// A print-to-file statement to the NFF file: one file_print per item, the last
// one ending the line; the rest of the items is skipped after an error.
void write(std::initializer_list<StringDesc*> items)
{
    size_t left = items.size();
    for (StringDesc* item : items) {
        if (pending_error.load() != ErrorCode::none)
            return;
        --left;
        file_print(nff_file, item, false, false, left == 0);
    }
}

// A positioned read of 4 bytes from the STL file into a variable.
void read_at(double position, void* variable)
{
    TransferDesc descriptor;
    transfer_desc_fill(variable, 4, &descriptor);
    file_get(stl_file, round_to_i64(position), &descriptor, true);
}

// A counting loop: counter (a single) runs from start to end by step, the
// running value kept as a double; the guard runs with the loop's line number
// before every pass. An end beyond what a single can count raises Overflow at
// the loop's line and runs no pass.
template <typename Body>
void counting_loop(uint32_t line, float* counter, double start, double end, double step, Body body)
{
    if (end > nff_single_count_limit) {
        raise_error(ErrorCode::overflow);
        done(line);
        return;
    }
    double running = start;
    for (;;) {
        *counter = static_cast<float>(running);
        if (step >= 0 ? running > end : running < end)
            return;
        if (attention_flag.load() != 0)
            StatementGuard(line);
        body();
        running = static_cast<double>(*counter) + step;
    }
}

// The variable declarations: each statement only runs the guard.
void declarations()
{
    // clang-format off
    static constexpr uint32_t lines[] = {
        3, 4, 5, 6, 7, 9, 10, 12, 13,
        15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27, 28,
        30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
        48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65,
    };
    // clang-format on
    for (uint32_t line : lines)
        done(line);
}

void dialogue()
{
    statement(69, [] { print({text(" ")}); });
    statement(70, [] { print({text(banner_author_line())}); });
    statement(71, [] { print({text("Input files and output files must be 8 character prefix and ")}); });
    statement(72, [] { print({text("3 character suffix (DOS standard). ")}); });
    statement(73, [] { print({text(" Beta software use at your own risk.")}); });
    statement(74, [] { print({text(" ")}); });
    statement(75, [] { print({text(" STL to Neutral (NFF) Polygon Utility")}); });
    statement(76, [] { print({text(" ")}); });
    statement(78, [] { print({}); });
    statement(79, [] { print({text(" ENTER STL (.STL) file: ")}); });
    statement(80, [] { input(vars.stl_name); });
    statement(81, [] { print({text(" ENTER Neutral (.NFF) file (output): ")}); });
    statement(82, [] { input(vars.nff_name); });
    statement(83, [] { print({}); });
    statement(84, [] { print({}); });
}

void open_files()
{
    // The STL file must exist (a mistyped name creates nothing), and the NFF
    // file must not be the STL file under another name, which would empty it.
    statement(86, [] { file_open(vars.stl_name, 2, 0, 0, stl_file, 0, false, {.existing_only = true}); });
    statement(87, [] { file_open(vars.nff_name, 4, 3, 0, nff_file, 0, false, {.not_open_here = true}); });
    statement(89, [] { print({text(" "), vars.stl_name, text(" > "), vars.nff_name}); });
    statement(91, [] { string_assign(vars.stl_name, string_rtrim(string_ltrim(vars.stl_name))); });
    statement(92, [] { string_assign(vars.nff_name, string_rtrim(string_ltrim(vars.nff_name))); });
}

// The three trimmed coordinate texts of one corner, separated by blanks.
void write_vertex(const float* xyz)
{
    write({single_text(xyz[0]), text(" "), single_text(xyz[1]), text(" "), single_text(xyz[2])});
}

void write_header_and_vertices()
{
    statement(93, [] { *vars.triangle_count = 0; });
    statement(94, [] { *vars.file_pos = 81; });
    statement(96, [] { read_at(*vars.file_pos, vars.triangle_count); });
    statement(97, [] { *vars.file_pos = *vars.file_pos + 4; });
    statement(99, [] { write({head_line(NffHeadLine::title)}); });
    statement(100, [] { write({head_line(NffHeadLine::version)}); });
    statement(101, [] { write({head_line(NffHeadLine::viewpos)}); });
    statement(102, [] { write({head_line(NffHeadLine::viewdir)}); });
    statement(103, [] { write({head_line(NffHeadLine::blank)}); });
    // The object name by the window's rule: the trimmed STL name, then all
    // but its last four characters (the ".STL").
    statement(104, [] { string_assign(vars.object_name, trimmed_text(vars.stl_name)); });
    statement(105, [] {
        int32_t kept = static_cast<int32_t>(nff_window_name_kept(static_cast<size_t>(vars.object_name->len)));
        string_assign(vars.object_name, string_mid(vars.object_name, 1, kept, true));
    });
    statement(106, [] { write({vars.object_name}); });
    statement(107, [] { write({trimmed_text(num_text_i64(nff_window_vertex_count(*vars.triangle_count)))}); });

    counting_loop(109, vars.tri_counter, 1, *vars.triangle_count, 1, [] {
        counting_loop(110, vars.value_counter, 1, 12, 1, [] {
            statement(111, [] { read_at(*vars.file_pos, vars.read_value); });
            statement(112, [] { *vars.file_pos = *vars.file_pos + 4; });
            statement(113, [] {
                int64_t index = check_subscript(round_to_i64(*vars.value_counter), facet_elements);
                if (pending_error.load() == ErrorCode::none)   // a bad subscript never touches the array
                    std::memcpy(&vars.facet[index], vars.read_value, 4);
            });
        });
        statement(115, [] { *vars.file_pos = *vars.file_pos + 2; });
        statement(116, [] { write_vertex(&vars.facet[4]); });
        statement(117, [] { write_vertex(&vars.facet[7]); });
        statement(118, [] { write_vertex(&vars.facet[10]); });
    });
}

void write_polygons()
{
    statement(121, [] { *vars.file_pos = 81; });
    statement(123, [] { read_at(*vars.file_pos, vars.triangle_count); });
    statement(124, [] { *vars.file_pos = *vars.file_pos + 4; });
    statement(125, [] { write({trimmed_text(num_text_i32(*vars.triangle_count))}); });
    statement(127, [] { *vars.poly_index = static_cast<double>(nff_first_vertex(0, true)); });
    counting_loop(128, vars.tri_counter, 1, *vars.triangle_count, 1, [] {
        statement(129, [] {
            double first = *vars.poly_index;
            write(
                {text("3 "), double_text(first), text(" "), double_text(first + 1), text(" "), double_text(first + 2)});
        });
        statement(130, [] { *vars.poly_index = *vars.poly_index + nff_polygon_corners; });
    });
}

void finish()
{
    statement(133, [] { file_close(stl_file, true); });
    statement(134, [] { file_close(nff_file, true); });
    statement(136, [] { print({text(" ")}); });
    statement(137, [] { print({text(" Done!")}); });
}

// The conversion: open both files, convert, close them, report.
void conversion()
{
    open_files();
    write_header_and_vertices();
    write_polygons();
    finish();
}

}   // namespace

void converter_convert(StringDesc* stl_name, StringDesc* nff_name)
{
    static bool variables_made = false;
    if (!variables_made) {   // made once: the variable block never gives memory back
        make_variables();
        variables_made = true;
    }
    string_assign(vars.stl_name, stl_name);
    string_assign(vars.nff_name, nff_name);
    // Marked once the names are taken: a temporary name is consumed by its
    // assignment, and the statements' temporaries start where it stood.
    release_mark = temp_mark();
    conversion();
}

SharedVariable shared_variable(int32_t position)
{
    if (position < 1 || position > shared_variable_count)
        return {nullptr, 0};
    return {shared_storage.data() + shared_offset(position), shared_sizes[position - 1]};
}

void converter_main()
{
    if (!precision_set) {
        machine_precision_extended();
        precision_set = true;
    }
    std::signal(SIGFPE, on_fpe_signal);
    release_mark = temp_mark();
    make_variables();
    chain_restore();

    declarations();
    dialogue();
    conversion();
    program_end();
}
