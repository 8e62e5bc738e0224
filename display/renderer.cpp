// The OpenGL renderer: the hardware-image list, texture upload with its
// fallbacks, the render-state cache and the triangle batch.
#include "display/renderer.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "platform/gl_window.h"

// Turns pixel arrays into OpenGL textures and draws them as rectangles, gathered into one batch of
// triangles. A draw call selects the target, then the projection, then the texture and the blend,
// depth and cull state, and only then queues its rectangle. The batch is drawn with whatever state
// is in force when it is flushed, so a state change flushes it first, and a caller flushes before
// showing the result. Cached state avoids repeated OpenGL calls and has to be marked stale
// wherever OpenGL is changed behind it. The geometry declared here maps picture coordinates to
// window pixels and must be set before drawing into the window.
PictureGeometry picture;

namespace {

// A stale -1 equals none of the values the setters compare with, so the next setter makes its
// OpenGL call. The two vectors grow in step, since entry pairs at the same position describe one
// vertex.
struct RendererState {
    bool reset_pending = true;   // the first use resets the whole OpenGL state
    bool framebuffer_objects = false;
    int32_t mode = render_none;
    int32_t target = -1;      // 0 the window, n a hardware image, -1 stale
    int32_t texture = -1;     // bound image, -1 stale
    int32_t texturing = -1;   // GL_TEXTURE_2D enabled, -1 stale
    int32_t blend = -1;
    int32_t depth = -1;
    int32_t cull = -1;
    int32_t window_width = 640;
    int32_t window_height = 400;
    std::vector<int32_t> vertices;   // 2 a vertex
    std::vector<float> texcoords;    // 2 a vertex
};
RendererState renderer;

HandleList& image_list()
{
    // Built at the first call, so the list exists whichever function needs it first.
    static HandleList list(sizeof(HardwareImage));
    return list;
}

template <typename T>
void batch_push(std::vector<T>& batch, T a, T b, size_t extra)
{
    // A first push reserves 18 entries for vertices, the next growth 18 * 2 + 18 = 54. Flushing
    // clears the vectors but keeps their capacity, so later batches of that size allocate nothing.
    if (batch.size() + 2 > batch.capacity())
        batch.reserve(batch.capacity() * 2 + extra);
    batch.push_back(a);
    batch.push_back(b);
}

void clear_gl_errors()
{
    // Errors left by earlier calls would be taken for a failure of the upload that follows. The
    // limit of 16 ends the loop even if OpenGL keeps reporting an error.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

bool needs_power_of_two()
{
    return !(GLEW_VERSION_2_0 || GLEW_ARB_texture_non_power_of_two);
}

// Uploads the image's pixels into its bound texture, falling back to a padded
// texture and then to mipmaps.
void texture_upload(HardwareImage& image, const uint32_t* pixels)
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    clear_gl_errors();
    bool done = false;
    if (!needs_power_of_two()) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        done = glGetError() == GL_NO_ERROR;
        image.upload_kind = upload_own_size;
    }
    // Reached when own-size textures are unsupported or the attempt above failed. The padded size
    // is kept because texture coordinates are fractions of the whole texture, not of the picture.
    if (!done) {
        int32_t pw = power_of_two_above(image.width);
        int32_t ph = power_of_two_above(image.height);
        std::vector<uint32_t> padded = pad_pixels(pixels, image.width, image.height, pw, ph);
        clear_gl_errors();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pw, ph, 0, GL_BGRA, GL_UNSIGNED_BYTE, padded.data());
        done = glGetError() == GL_NO_ERROR;
        image.upload_kind = upload_padded;
        image.padded_width = pw;
        image.padded_height = ph;
    }
    if (!done) {
        clear_gl_errors();
        // gluBuild2DMipmaps scales the picture to fill the texture, so nothing is padding and the
        // image's own size serves as the full span.
        image.upload_kind = upload_mipmaps;
        image.padded_width = image.width;
        image.padded_height = image.height;
        if (gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, image.width, image.height, GL_BGRA, GL_UNSIGNED_BYTE, pixels) !=
            0) {
            alert_text("gluBuild2DMipmaps failed");
            alert_number(static_cast<int32_t>(glGetError()));
        }
    }
}

void texture_create(HardwareImage& image, const uint32_t* pixels)
{
    render_flush();
    GLuint name = 0;
    glGenTextures(1, &name);
    image.texture = name;
    glBindTexture(GL_TEXTURE_2D, name);
    texture_upload(image, pixels);
    // A new texture object starts with OpenGL's default filters and wrap mode, so the values
    // cached for the image no longer hold.
    image.min_filter = -1;
    image.mag_filter = -1;
    image.wrap = -1;
    renderer.texture = -1;   // the bound texture is no longer the cached one
}

// Sets a texture parameter of the bound image when its cached value differs.
void texture_parameter(int32_t& cached, GLenum name, int32_t value)
{
    if (cached == value)
        return;
    // Queued triangles may use this same texture: if an image is drawn sharp and then smooth, the
    // sharp rectangle must go out before the filter changes.
    render_flush();
    glTexParameteri(GL_TEXTURE_2D, name, value);
    cached = value;
}

void blend_set(bool on)
{
    int32_t value = on ? 1 : 0;
    if (renderer.blend == value)
        return;
    render_flush();
    if (on) {
        glEnable(GL_BLEND);
        // Colour blends as usual, but alpha adds up, so an image drawn into keeps its coverage:
        // 0.5 over 0.5 gives 1.0, where the plain function below gives 0.5 * 0.5 + 0.5 * 0.5 =
        // 0.5.
        if (renderer.framebuffer_objects)
            glBlendFuncSeparateEXT(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        else
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    renderer.blend = value;
}

void depth_off()
{
    if (renderer.depth == 0)
        return;
    render_flush();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    // Depth writes stay enabled although the test is off, because glClear leaves the depth buffer
    // untouched while the mask is false.
    glDepthMask(GL_TRUE);
    renderer.depth = 0;
}

// The corner order of a queued rectangle runs clockwise on the window, where y points down, and
// counter-clockwise in an image, where y points up. With culling on, one of the two could vanish.
void cull_off()
{
    if (renderer.cull == 0)
        return;
    render_flush();
    glDisable(GL_CULL_FACE);
    renderer.cull = 0;
}

// Resets every piece of OpenGL state the renderer relies on.
void full_reset()
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_LIGHTING);
    glFrontFace(GL_CCW);
    glDisable(GL_CULL_FACE);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (renderer.framebuffer_objects)
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glClear(GL_DEPTH_BUFFER_BIT);
    // White leaves texture colours unchanged when OpenGL multiplies them by the current colour.
    glColor4f(1, 1, 1, 1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Marked stale rather than set to the values above, so the first setter after a reset issues
    // its call again.
    renderer.target = -1;
    renderer.texture = -1;
    renderer.texturing = -1;
    renderer.blend = -1;
    renderer.depth = -1;
    renderer.cull = -1;
}

// The size of the current target.
void target_size(int32_t& width, int32_t& height)
{
    // The window's size also serves for a stale target and for a handle that finds no image.
    width = renderer.window_width;
    height = renderer.window_height;
    if (renderer.target > 0)
        if (const auto* image = image_list().get_as<HardwareImage>(renderer.target)) {
            width = image->width;
            height = image->height;
        }
}

}   // namespace

HandleList& hardware_image_list()
{
    return image_list();
}

void hardware_image_list_create()
{
    image_list();
}

void renderer_note_framebuffer_objects(bool available)
{
    renderer.framebuffer_objects = available;
}

// Makes no OpenGL call: it drops the queued triangles undrawn and leaves the real reset to the
// next mode or target change. The image list and its texture names are not touched.
void renderer_reset()
{
    renderer.reset_pending = true;
    renderer.mode = render_none;
    renderer.target = -1;
    renderer.texture = -1;
    renderer.texturing = -1;
    renderer.blend = -1;
    renderer.depth = -1;
    renderer.cull = -1;
    renderer.vertices.clear();
    renderer.texcoords.clear();
}

// Only records the size. The viewport and projection take it up when render_mode_set next enters a
// mode, and render_present_area uses it to flip rows.
void render_window_size(int32_t width, int32_t height)
{
    renderer.window_width = width;
    renderer.window_height = height;
}

// Repeats the last column and row once, so smooth filtering at the edge mixes in the same colour
// instead of the zero padding. A 3 x 2 picture in 4 x 4 gets a fourth column and a third row, and
// the fourth row stays zero. Width and height must be at least 1, and pw and ph no smaller than
// them.
std::vector<uint32_t> pad_pixels(const uint32_t* pixels, int32_t width, int32_t height, int32_t pw, int32_t ph)
{
    std::vector<uint32_t> padded(static_cast<size_t>(pw) * ph, 0);
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* from = pixels + static_cast<size_t>(y) * width;
        uint32_t* to = padded.data() + static_cast<size_t>(y) * pw;
        std::copy(from, from + width, to);
        if (width < pw)
            to[width] = from[width - 1];
    }
    // Copies the whole padded row, so the corner beyond both edges is filled too. With height 2
    // and pw 4, entries 4 to 7 go to 8 to 11.
    if (height < ph)
        std::copy(padded.begin() + static_cast<ptrdiff_t>(height - 1) * pw,
                  padded.begin() + static_cast<ptrdiff_t>(height) * pw,
                  padded.begin() + static_cast<ptrdiff_t>(height) * pw);
    return padded;
}

int32_t hardware_image_from_pixels(int32_t width, int32_t height, const uint32_t* pixels, uint32_t flags)
{
    int32_t handle = image_list().add();
    auto* image = image_list().get_as<HardwareImage>(handle);
    // A failed add gives handle 0, for which the list returns null, so this one test covers
    // running out of memory.
    if (image == nullptr)
        return 0;
    *image = HardwareImage{};
    image->width = width;
    image->height = height;
    image->min_filter = -1;
    image->mag_filter = -1;
    image->wrap = -1;
    // Kept pixels make no OpenGL call here; texture_bind creates the texture at first use. Without
    // a private copy the caller's array must still be there at that time.
    if ((flags & image_keep_pixels) != 0) {
        if ((flags & image_private_copy) != 0) {
            size_t count = static_cast<size_t>(width) * height;
            auto* copy = static_cast<uint32_t*>(std::malloc(count * 4));
            if (copy != nullptr)
                std::memcpy(copy, pixels, count * 4);
            image->pixels_copy = copy;
            image->owns_pixels = 1;
        } else {
            image->pixels_copy = pixels;
        }
        return handle;
    }
    texture_create(*image, pixels);
    return handle;
}

void hardware_image_free(int32_t handle)
{
    auto* image = image_list().get_as<HardwareImage>(handle);
    if (image == nullptr) {
        alert_text("free_hardware_img: image does not exist");
        return;
    }
    // Triangles already queued may sample this texture, so they are drawn before it is deleted.
    render_flush();
    if (image->framebuffer != 0 && renderer.framebuffer_objects) {
        GLuint framebuffer = image->framebuffer;
        glDeleteFramebuffersEXT(1, &framebuffer);
        if (image->depth_texture != 0) {
            GLuint depth = image->depth_texture;
            glDeleteTextures(1, &depth);
        }
    }
    if (image->texture != 0) {
        GLuint texture = image->texture;
        glDeleteTextures(1, &texture);
    }
    if (image->owns_pixels != 0)
        std::free(const_cast<uint32_t*>(image->pixels_copy));
    // The list hands a released number out again. If the cache kept it, texture_bind would take
    // the next image with this number for already bound and skip the bind.
    if (renderer.texture == handle)
        renderer.texture = -1;
    if (renderer.target == handle)
        renderer.target = -1;
    // Released last, because the record is read up to here and another add may clear and reuse it
    // as soon as it is released.
    image_list().remove(handle);
}

// Takes the whole picture's array, not just the rectangle's pixels. On false the texture may not
// hold the new picture, and layer_update answers by making a new one.
bool hardware_image_update(int32_t handle, const uint32_t* pixels, const PixelRect& r)
{
    auto* image = image_list().get_as<HardwareImage>(handle);
    // A mipmap texture may have been scaled, so picture coordinates need not match its texels. The
    // inclusive corners must lie inside the image.
    if (image == nullptr || image->texture == 0 || image->upload_kind == upload_mipmaps || r.x1 < 0 || r.y1 < 0 ||
        r.x1 > r.x2 || r.y1 > r.y2 || r.x2 >= image->width || r.y2 >= image->height)
        return false;
    // A padded texture repeats the last column and row once more: a change there
    // would leave the repeat behind.
    if (image->upload_kind == upload_padded && ((r.x2 == image->width - 1 && image->padded_width > image->width) ||
                                                (r.y2 == image->height - 1 && image->padded_height > image->height)))
        return false;
    // Rectangles queued earlier have to be drawn with the old contents.
    render_flush();
    glBindTexture(GL_TEXTURE_2D, image->texture);
    renderer.texture = -1;   // the bound texture is no longer the cached one
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Makes OpenGL step a full picture row between the rectangle's rows. With width 640 and the
    // corner at x 10, y 2, reading starts at entry 2 * 640 + 10 = 1290.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, image->width);
    clear_gl_errors();
    const uint32_t* first = pixels + static_cast<size_t>(r.y1) * image->width + r.x1;
    glTexSubImage2D(GL_TEXTURE_2D, 0, r.x1, r.y1, r.x2 - r.x1 + 1, r.y2 - r.y1 + 1, GL_BGRA, GL_UNSIGNED_BYTE, first);
    bool done = glGetError() == GL_NO_ERROR;
    // Back to tightly packed rows, OpenGL's default, or a later upload that relies on it would be
    // read with this width.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return done;
}

bool render_present_available()
{
    return window_copy_available();
}

bool render_present_area(const PixelRect& r)
{
    if (r.x1 > r.x2 || r.y1 > r.y2)
        return false;
    // Rows count from the top here, while the copy is given its lower edge counted from the
    // bottom: in a window 400 high, rows 10 to 19 become a start of 380 and a height of 10.
    return window_copy_area(r.x1, renderer.window_height - 1 - r.y2, r.x2 - r.x1 + 1, r.y2 - r.y1 + 1);
}

void render_flush()
{
    if (renderer.vertices.empty())
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // The addresses are taken only now because growing the vectors moves their storage.
    // glDrawArrays has read client arrays by the time it returns, so clearing them afterwards is
    // fine.
    glVertexPointer(2, GL_INT, 0, renderer.vertices.data());
    glTexCoordPointer(2, GL_FLOAT, 0, renderer.texcoords.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(renderer.vertices.size() / 2));
    renderer.vertices.clear();
    renderer.texcoords.clear();
}

void render_mode_set(int32_t mode)
{
    if (renderer.reset_pending && mode != render_reset) {
        // Cleared before the nested call so that the reset runs once, ahead of the mode asked for.
        renderer.reset_pending = false;
        render_mode_set(render_reset);
    }
    if (mode == renderer.mode)
        return;
    render_flush();
    int32_t width = 0;
    int32_t height = 0;
    target_size(width, height);
    switch (mode) {
    case render_reset:
        renderer.reset_pending = false;
        full_reset();
        // The reset is a step, not a lasting mode: storing render_none lets a second reset run and
        // makes the next real mode set its projection.
        mode = render_none;
        break;
    case render_2d:
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Uploaded row 0 is the texture's lowest row in OpenGL's terms, so with y up an image
        // keeps its row 0 at y = 0 when it is drawn into.
        if (renderer.target > 0)
            gluOrtho2D(0, width, 0, height);   // an image: y up
        else
            gluOrtho2D(0, width, height, 0);   // the window: origin at the top left
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        break;
    case render_perspective: {
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // For a 400 x 800 target the aspect is 0.5 and the vertical angle 2 * atan(2), about 126.9
        // degrees, which leaves 90 degrees across the width. A height of 0 would divide by zero,
        // hence the 1.0.
        double aspect = height > 0 ? static_cast<double>(width) / height : 1.0;
        // 90 degrees across the shorter side: for a tall target, widen the vertical angle
        double fovy = width >= height ? 90.0 : 2.0 * std::atan(1.0 / aspect) * 180.0 / M_PI;
        gluPerspective(fovy, aspect, 0.1, 10000.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        break;
    }
    default:
        break;
    }
    renderer.mode = mode;
}

void render_target_set(int32_t target)
{
    // Has to come first: a reset left for render_mode_set would bind the window's framebuffer
    // again and undo the target chosen below.
    if (renderer.reset_pending)
        render_mode_set(render_reset);
    if (target == renderer.target)
        return;
    render_flush();
    if (renderer.framebuffer_objects) {
        GLuint framebuffer = 0;
        if (target > 0)
            if (auto* image = image_list().get_as<HardwareImage>(target)) {
                // The framebuffer is made the first time an image becomes a target and is then
                // kept with it until the image is freed.
                if (image->framebuffer == 0 && image->texture != 0) {
                    glGenFramebuffersEXT(1, &image->framebuffer);
                    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, image->framebuffer);
                    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                              image->texture, 0);
                }
                framebuffer = image->framebuffer;
            }
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    }
    renderer.target = target;
    renderer.mode = render_none;   // the projection follows the target
}

void texture_bind(int32_t handle)
{
    auto* image = image_list().get_as<HardwareImage>(handle);
    if (image == nullptr)
        return;
    // Creating the texture marks the cached binding stale, so the test below does not return early
    // and the image is bound properly.
    if (image->texture == 0 && image->pixels_copy != nullptr)
        texture_create(*image, image->pixels_copy);
    if (renderer.texture == handle && renderer.texturing == 1)
        return;
    // The queue holds triangles of one texture only, so those of the previous one go out before
    // the binding changes.
    render_flush();
    if (renderer.texturing != 1) {
        glEnable(GL_TEXTURE_2D);
        renderer.texturing = 1;
    }
    glBindTexture(GL_TEXTURE_2D, image->texture);
    renderer.texture = handle;
}

namespace {

void queue_rect(const PixelRect& r, const TextureSpan& span)
{
    // The corners are inclusive, but OpenGL fills up to the far edge: columns 0 to 639 need a
    // right edge of 640.
    int32_t right = r.x2 + 1;
    int32_t bottom = r.y2 + 1;
    batch_push(renderer.vertices, r.x1, r.y1, 18);
    batch_push(renderer.vertices, right, r.y1, 18);
    batch_push(renderer.vertices, right, bottom, 18);
    batch_push(renderer.vertices, r.x1, r.y1, 18);
    batch_push(renderer.vertices, right, bottom, 18);
    batch_push(renderer.vertices, r.x1, bottom, 18);
    // Texture corners follow the same order as the six vertices above; changing one order without
    // the other would distort the picture.
    batch_push(renderer.texcoords, span.s1, span.t1, 12);
    batch_push(renderer.texcoords, span.s2, span.t1, 12);
    batch_push(renderer.texcoords, span.s2, span.t2, 12);
    batch_push(renderer.texcoords, span.s1, span.t1, 12);
    batch_push(renderer.texcoords, span.s2, span.t2, 12);
    batch_push(renderer.texcoords, span.s1, span.t2, 12);
}

// Binds the image and sets its filters and wrap mode; null when it does not exist.
HardwareImage* image_prepare(int32_t handle, bool smooth)
{
    // Binding comes first because the filter and wrap calls below act on the bound texture.
    texture_bind(handle);
    auto* image = image_list().get_as<HardwareImage>(handle);
    if (image == nullptr || image->texture == 0)
        return nullptr;
    // The default minifying filter reads mipmap levels, which a plain upload does not have, so a
    // filter without mipmaps is set before the first draw.
    int32_t filter = (smooth || image->upload_kind == upload_mipmaps) ? GL_LINEAR : GL_NEAREST;
    texture_parameter(image->min_filter, GL_TEXTURE_MIN_FILTER, filter);
    texture_parameter(image->mag_filter, GL_TEXTURE_MAG_FILTER, filter);
    // Clamping keeps smooth filtering at one edge from mixing in pixels of the opposite edge.
    if (image->wrap != GL_CLAMP_TO_EDGE) {
        render_flush();
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        image->wrap = GL_CLAMP_TO_EDGE;
    }
    return image;
}

TextureSpan image_span(const HardwareImage& image, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2)
{
    bool padded = image.upload_kind != upload_own_size;
    return texture_span(sx1, sy1, sx2, sy2, padded ? image.padded_width : image.width,
                        padded ? image.padded_height : image.height);
}

}   // namespace

void draw_textured_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t handle, int32_t target, int32_t sx1,
                        int32_t sy1, int32_t sx2, int32_t sy2, bool blend, bool smooth)
{
    // Screen and source ends swap together, which keeps a mirrored draw mirrored: x 9 to 0 from
    // source 0 to 9 becomes x 0 to 9 from source 9 to 0. queue_rect needs the smaller corner
    // first, since it adds 1 to the other.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(sx1, sx2);
    }
    if (y1 > y2) {
        std::swap(y1, y2);
        std::swap(sy1, sy2);
    }
    // The target goes before the mode, whose viewport and y direction depend on it.
    render_target_set(target);
    render_mode_set(render_2d);
    PixelRect r = target == 0 ? picture_map(picture, x1, y1, x2, y2) : PixelRect{x1, y1, x2, y2};
    HardwareImage* image = image_prepare(handle, smooth);
    if (image == nullptr)
        return;
    // These run before the rectangle is queued: each may flush, and a rectangle already in the
    // batch would be drawn with the old state.
    blend_set(blend);
    depth_off();
    cull_off();
    queue_rect(r, image_span(*image, sx1, sy1, sx2, sy2));
}

// Takes raw window pixels without the picture mapping, so the letterbox bars can lie outside the
// picture.
void draw_window_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t handle)
{
    // An empty bar is skipped and not swapped as in draw_textured_rect: a picture starting at x 0
    // gives a left bar from 0 to -1, which would otherwise be drawn over the picture's edge.
    if (x1 > x2 || y1 > y2)
        return;
    render_target_set(0);
    render_mode_set(render_2d);
    HardwareImage* image = image_prepare(handle, false);
    if (image == nullptr)
        return;
    blend_set(false);
    depth_off();
    cull_off();
    queue_rect(PixelRect{x1, y1, x2, y2}, image_span(*image, 0, 0, image->width - 1, image->height - 1));
}
