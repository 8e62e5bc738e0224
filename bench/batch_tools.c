/* Helpers of bench/batch.sh, each a whole process of its own:
 *   batch_tools torus COUNT SEED OUT.STL   a closed torus of COUNT triangles, its
 *       radii jittered and its triangles shuffled, both by a fixed-seed generator
 *   batch_tools ascii IN.STL OUT.STL       the ASCII twin of a binary STL file (%e)
 *   batch_tools colour IN.STL OUT.STL      a binary STL file with a 15-bit colour in
 *       each record's attribute bytes (bit 15 set: valid), changing from record to record
 *   batch_tools copies COUNT OUT.STL       COUNT copies of one triangle, as broken files
 *       repeat facets
 *   batch_tools fan COUNT OUT.STL          COUNT triangles about one edge, each turned a
 *       little from the last through a whole turn
 *   batch_tools floor IN.STL BYTES OUT     the I/O floor: reads IN in 1 MiB blocks on
 *       one thread, then writes BYTES bytes to the new file OUT in 1 MiB blocks
 *   batch_tools floor-sync IN.STL BYTES OUT   the same, then fsync of OUT before it is closed */
#define _GNU_SOURCE
#include <fcntl.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* One generator state for the whole process. torus sets it from the seed before the first draw,
   and next_random moves it on at each call, so the order of the draws (first one per point, then
   the shuffle) is part of what a seed stands for: an extra draw anywhere changes the rest of the
   mesh. */
static uint64_t state;

/* splitmix64: the same numbers on every machine for one seed. */
static uint64_t next_random(void)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

static double uniform(double low, double high)
{
    /* Keeps the top 53 bits of the draw, as many as a double holds exactly, and divides by 2^53.
       The fraction therefore lies from 0 up to, but not including, 1. */
    return low + (high - low) * (double)(next_random() >> 11) / 9007199254740992.0;
}

/* Does not return: the callers go on as if the failed step had succeeded, and open files and
   memory are left to the end of the process. */
static void fail(const char* what)
{
    perror(what);
    exit(1);
}

static int torus(long count, uint64_t seed, const char* path)
{
    state = seed;
    long around = (long)sqrt((double)count);
    /* Looks for a grid near square: from the root of COUNT downwards, the first width whose double
       divides COUNT, since each grid cell gives two triangles. COUNT 1000 starts at 31 and stops
       at 25, which makes 20 rings: 2 * 25 * 20 = 1000. */
    while (around > 1 && count % (2 * around) != 0)
        --around;
    long rings = count / (2 * around);
    float* points = malloc(sizeof(float) * 3 * (size_t)(rings * around));
    uint32_t* order = malloc(sizeof(uint32_t) * (size_t)count);
    if (points == NULL || order == NULL)
        fail("memory");
    for (long i = 0; i < rings; ++i) {
        double u = 2 * M_PI * (double)i / (double)rings;
        for (long j = 0; j < around; ++j) {
            double v = 2 * M_PI * (double)j / (double)around;
            /* The jitter is drawn once per stored point, not per triangle, so triangles that meet
               at a point get the same bytes and the surface stays closed. */
            double r = 3.0 + uniform(-0.01, 0.01);
            float* p = points + 3 * (i * around + j);
            p[0] = (float)((10 + r * cos(v)) * cos(u));
            p[1] = (float)((10 + r * cos(v)) * sin(u));
            p[2] = (float)(r * sin(v));
        }
    }
    for (long t = 0; t < count; ++t)
        order[t] = (uint32_t)t;
    for (long t = count - 1; t > 0; --t) { /* Fisher-Yates */
        long k = (long)(next_random() % (uint64_t)(t + 1));
        uint32_t swap = order[t];
        order[t] = order[k];
        order[k] = swap;
    }
    FILE* out = fopen(path, "wb");
    if (out == NULL)
        fail(path);
    char head[84] = "torus";
    int32_t count32 = (int32_t)count;
    /* Binary STL keeps the triangle count in the 4 bytes at offset 80, after an 80-byte header;
       the initialiser has zeroed what follows the name. */
    memcpy(head + 80, &count32, 4);
    fwrite(head, 1, 84, out);
    for (long t = 0; t < count; ++t) {
        /* The shuffled number gives the grid cell by its half and the triangle within it by its
           parity. With 25 points around, 57 is cell 28, so i = 1 and j = 3; being odd, it takes
           the corners a, c, d. */
        long quad = order[t] / 2, i = quad / around, j = quad % around;
        /* The remainders join the last ring to the first and the last point of a ring to its
           first; without them the torus would have open seams. */
        long a = i * around + j, b = ((i + 1) % rings) * around + j;
        long c = ((i + 1) % rings) * around + (j + 1) % around, d = i * around + (j + 1) % around;
        long corner[3] = {a, b, c};
        if (order[t] % 2 == 1) {
            corner[1] = c;
            corner[2] = d;
        }
        /* The zeroed record leaves the normal and the two closing bytes at 0; the corners start at
           byte 12, behind the normal. */
        unsigned char record[50] = {0};
        for (int k = 0; k < 3; ++k)
            memcpy(record + 12 + 12 * k, points + 3 * corner[k], 12);
        fwrite(record, 1, 50, out);
    }
    if (fclose(out) != 0)
        fail(path);
    return 0;
}

static int colour(const char* in_path, const char* out_path)
{
    FILE* in = fopen(in_path, "rb");
    FILE* out = fopen(out_path, "wb");
    if (in == NULL || out == NULL)
        fail("colour");
    unsigned char head[84];
    if (fread(head, 1, 84, in) != 84)
        fail(in_path);
    fwrite(head, 1, 84, out);
    unsigned char record[50];
    for (uint32_t t = 0; fread(record, 1, 50, in) == 50; ++t) {
        uint16_t word = (uint16_t)(0x8000u | ((t * 2654435761u) >> 17));
        record[48] = (unsigned char)(word & 0xFF);
        record[49] = (unsigned char)(word >> 8);
        fwrite(record, 1, 50, out);
    }
    if (fclose(out) != 0)
        fail(out_path);
    fclose(in);
    return 0;
}

static int ascii(const char* in_path, const char* out_path)
{
    FILE* in = fopen(in_path, "rb");
    FILE* out = fopen(out_path, "wb");
    if (in == NULL || out == NULL)
        fail("ascii");
    unsigned char head[84];
    if (fread(head, 1, 84, in) != 84)
        fail(in_path);
    fprintf(out, "solid torus\n");
    unsigned char record[50];
    /* The count in the header is not consulted: whole 50-byte records are converted until one
       comes up short. */
    while (fread(record, 1, 50, in) == 50) {
        float v[12];
        memcpy(v, record, 48);
        fprintf(out, "  facet normal %e %e %e\n    outer loop\n", v[0], v[1], v[2]);
        for (int k = 1; k <= 3; ++k)
            fprintf(out, "      vertex %e %e %e\n", v[3 * k], v[3 * k + 1], v[3 * k + 2]);
        fprintf(out, "    endloop\n  endfacet\n");
    }
    fprintf(out, "endsolid torus\n");
    if (fclose(out) != 0)
        fail(out_path);
    fclose(in);
    return 0;
}

/* A new binary STL file at path with a blank header and count triangles
   to come. */
static FILE* stl_begun(const char* path, long count)
{
    FILE* out = fopen(path, "wb");
    if (out == NULL)
        fail(path);
    char head[84] = {0};
    uint32_t triangles = (uint32_t)count;
    memcpy(head + 80, &triangles, 4);
    fwrite(head, 1, sizeof head, out);
    return out;
}

static int copies(long count, const char* path)
{
    FILE* out = stl_begun(path, count);
    const float values[12] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    char record[50] = {0};
    memcpy(record, values, sizeof values);
    for (long i = 0; i < count; ++i)
        fwrite(record, 1, sizeof record, out);
    return fclose(out) == 0 ? 0 : 1;
}

static int fan(long count, const char* path)
{
    FILE* out = stl_begun(path, count);
    for (long i = 0; i < count; ++i) {
        double turn = 2 * M_PI * (double)i / (double)count;
        const float values[12] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0.5f, (float)cos(turn), (float)sin(turn)};
        char record[50] = {0};
        memcpy(record, values, sizeof values);
        fwrite(record, 1, sizeof record, out);
    }
    return fclose(out) == 0 ? 0 : 1;
}

static int io_floor(const char* in_path, long long bytes, const char* out_path, int sync)
{
    static char block[1 << 20];
    int in = open(in_path, O_RDONLY);
    if (in < 0)
        fail(in_path);
    while (read(in, block, sizeof block) > 0) {
    }
    close(in);
    int out = open(out_path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (out < 0)
        fail(out_path);
    memset(block, 'x', sizeof block);
    while (bytes > 0) {
        ssize_t done = write(out, block, bytes < (long long)sizeof block ? (size_t)bytes : sizeof block);
        if (done <= 0)
            fail(out_path);
        bytes -= done;
    }
    if (sync && fsync(out) != 0)
        fail(out_path);
    return close(out) == 0 ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc == 5 && strcmp(argv[1], "torus") == 0)
        return torus(atol(argv[2]), strtoull(argv[3], NULL, 10), argv[4]);
    if (argc == 4 && strcmp(argv[1], "ascii") == 0)
        return ascii(argv[2], argv[3]);
    if (argc == 4 && strcmp(argv[1], "colour") == 0)
        return colour(argv[2], argv[3]);
    if (argc == 4 && strcmp(argv[1], "copies") == 0)
        return copies(atol(argv[2]), argv[3]);
    if (argc == 4 && strcmp(argv[1], "fan") == 0)
        return fan(atol(argv[2]), argv[3]);
    if (argc == 5 && (strcmp(argv[1], "floor") == 0 || strcmp(argv[1], "floor-sync") == 0))
        return io_floor(argv[2], atoll(argv[3]), argv[4], strcmp(argv[1], "floor-sync") == 0);
    fprintf(stderr,
            "usage: batch_tools torus COUNT SEED OUT | ascii IN OUT | colour IN OUT | copies COUNT OUT | fan COUNT OUT | "
            "floor[-sync] IN BYTES OUT\n");
    return 2;
}
